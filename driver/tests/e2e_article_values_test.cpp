// Every value of an article over the whole chain: korcom imports a delivery,
// zq_transfer converts its tables with zqascii and sends them with qdcwin to
// two simulated scales. An article with a value no active scale's table can
// take (a text or number longer than the widest interface file's field, a
// price with a further decimal, a tax below 0, an unknown command type) is
// refused alone at the import and named in the answer; the others reach
// both scales. A deletion goes whatever values it brings besides its PLU.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QXmlStreamReader>
#include <cmath>
#include <map>
#include <optional>
#include <regex>

#include "run_support.h"
#include "support/loopback.h"
#include "support/waits.h"

namespace {

using namespace testing_korcom;

std::string engine() {
  if (const char* e = std::getenv("KORVELL_TEST_QDCWIN"); e && *e) return e;
  return QDCWIN_PROGRAM;
}

fs::path source(const std::string& rel) {
  return fs::path(KORVELL_SOURCE_DIR) / rel;
}

// One article of the delivery as the scale must get it.
struct Expected {
  long long price = 0, priceExcl = 0;
  std::string label1;
};

std::map<std::string, Expected> readDelivery(const fs::path& f) {
  QFile file(QString::fromStdString(f.string()));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly));
  QXmlStreamReader x(&file);
  std::map<std::string, Expected> out;
  std::string plu, el;
  Expected e;
  double price = 0, tax = 0;
  while (!x.atEnd()) {
    x.readNext();
    if (x.isStartElement()) {
      el = x.qualifiedName().toString().toStdString();
      if (el == "command") {
        plu.clear();
        e = {};
        price = tax = 0;
      }
    } else if (x.isCharacters() && !x.isWhitespace()) {
      const std::string t = x.text().toString().toStdString();
      if (el == "norPLU") plu = t;
      if (el == "value" && price == 0) price = std::stod(t);
      if (el == "taxAmount") tax = std::stod(t);
      if (el == "l1") e.label1 = t;
    } else if (x.isEndElement() && x.qualifiedName() == QLatin1String("command")) {
      e.price = std::llround(price * 100);
      e.priceExcl = std::llround(price * 100) - std::llround(tax * 100);
      out[plu] = e;
    }
  }
  return out;
}

using korvell::test::patienceMs;
using korvell::test::waitFor;
using std::chrono::milliseconds;

// Whether the scales of loopback network 127.0.N can listen at .2 and .3.
bool scaleNetFree(int n) {
  const std::string net = "127.0." + std::to_string(n);
  return korvell::test::canListen(net + ".2", 1025) && korvell::test::canListen(net + ".3", 1025);
}

class ArticleValues : public ::testing::Test {
 protected:
  fs::path root;
  std::string net;  // 127.0.N: two scales at .2 and .3, held by this test alone
  int port = 0;     // the driver's status port, held by this test alone
  std::map<int, std::unique_ptr<QProcess>> sims;
  // What keeps `net` and `port` this test's own until it ends.
  std::optional<korvell::test::Lease> netLease;
  std::optional<korvell::test::LeasedPort> portLease;

  void SetUp() override {
    if (!fs::exists(engine())) GTEST_SKIP() << "the engine qdcwin is not built";
    qtApp();
    // A short drive root: the engine's device file takes the error file's
    // path in at most 65 characters, and the folders below the root take 52.
    std::string tmpl = "/tmp/kXXXXXX";
    root = mkdtemp(tmpl.data());
    ::setenv("KORVELL_ROOT", root.c_str(), 1);
    netLease.emplace("net", 30, 200, scaleNetFree);
    ASSERT_GE(netLease->number(), 0) << "every loopback network 127.0.30-229 is taken";
    net = "127.0." + std::to_string(netLease->number());
    // Below the ephemeral range, where an outgoing connection may hold a port.
    portLease.emplace(26000, 6000);
    port = portLease->port();
    ASSERT_GT(port, 0) << "every port 26000-31999 is taken";
    // The engine beside this build's other programs, found by korsetup.
    fs::create_directories(root / "programs");
    for (const std::string& p : {std::string(ZQ_TRANSFER_PROGRAM), std::string(ZQASCII_PROGRAM),
                                 std::string(QD_ZAP_PROGRAM), std::string(KORCOM_PROGRAM)}) {
      fs::copy_file(p, root / "programs" / fs::path(p).filename(), fs::copy_options::overwrite_existing);
    }
    fs::copy_file(engineProgram(), root / "programs" / "qdcwin", fs::copy_options::overwrite_existing);
    ASSERT_EQ(run({KORSETUP_PROGRAM, "--programs", (root / "programs").string(), "--programs",
                   source("tools/zqascii/install").string(), "--programs", source("transfer").string(),
                   "--device", "Vekt 1|" + net + ".2|ZQ", "--device", "Vekt 2|" + net + ".3|ZQ", "--set",
                   "serverport=" + std::to_string(port), "--set", "maxtimeout=1"}),
              0);
  }
  // The engine the installation gets.
  virtual std::string engineProgram() const { return engine(); }
  void TearDown() override {
    // stopSim erases the simulator it stops: take them one by one.
    while (!sims.empty()) stopSim(sims.begin()->first);
    if (!root.empty()) fs::remove_all(root);
  }

  static int run(const std::vector<std::string>& argv, int limitMs = patienceMs(180000)) {
    QProcess p;
    QStringList args;
    for (std::size_t i = 1; i < argv.size(); ++i) args << QString::fromStdString(argv[i]);
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(QString::fromStdString(argv[0]), args);
    if (!p.waitForFinished(limitMs)) {
      p.kill();
      p.waitForFinished();
      return -1;
    }
    return p.exitCode();
  }

  // Whether a simulator whose output goes to `out` said it listens, within
  // the deadline.
  static bool listening(const fs::path& out) {
    return waitFor([&] { return readFile(out).rfind("PORT", 0) == 0; }, milliseconds(60000));
  }
  // A simulated scale at net.n holding every table; `plst` and `atst`
  // replace its article and text tables' layouts.
  void startSim(int n, const fs::path& plst = {}, const fs::path& atst = {}) {
    stopSim(n);
    const fs::path sd = source("tools/zqascii/sim");
    auto p = std::make_unique<QProcess>();
    p->setStandardOutputFile(QString::fromStdString((root / ("sim" + std::to_string(n) + ".out")).string()));
    p->setStandardErrorFile(QString::fromStdString((root / ("sim" + std::to_string(n) + ".err")).string()));
    p->start(KORVELL_PYTHON,
             {QString::fromStdString(source("tools/scalesim/scalesim.py").string()), "--host",
              QString::fromStdString(net + "." + std::to_string(n)), "--port", "1025", "--table",
              QString::fromStdString("PLST=" + (plst.empty() ? sd / "PLST.json" : plst).string()), "--table",
              QString::fromStdString("ATST=" + (atst.empty() ? sd / "ATST.json" : atst).string()), "--table",
              QString::fromStdString("DEVT=" + (sd / "DEVT.json").string()), "--prog", "100200V2.50", "--out",
              QString::fromStdString((root / ("received" + std::to_string(n) + ".json")).string())});
    ASSERT_TRUE(p->waitForStarted(patienceMs(30000)));
    const fs::path out = root / ("sim" + std::to_string(n) + ".out");
    ASSERT_TRUE(listening(out)) << readFile(root / ("sim" + std::to_string(n) + ".err"));
    fs::remove(root / ("received" + std::to_string(n) + ".json"));
    sims[n] = std::move(p);
  }
  void stopSim(int n) {
    auto it = sims.find(n);
    if (it == sims.end() || !it->second) return;
    it->second->terminate();
    if (!it->second->waitForFinished(patienceMs(20000))) it->second->kill();
    it->second->waitForFinished();
    sims.erase(it);
  }
  QJsonObject received(int n) {
    return QJsonDocument::fromJson(
               QByteArray::fromStdString(readFile(root / ("received" + std::to_string(n) + ".json"))))
        .object();
  }
  fs::path folder() const { return root / "C" / "Programfiler" / "Korvell" / "KorApp"; }
  fs::path answer() const { return root / "C" / "VEKT" / "KORVELL" / "SVAR_0240101_120000.xml"; }
  std::string sqlKorCom(const std::string& s) { return sql(folder() / "database" / "KorCom.mdb", s); }
  std::string sqlGlobinst(const std::string& s) { return sql(folder() / "database" / "globinst.mdb", s); }

  fs::path delivery(long long n, long long changeEvery, long long firstPlu = 1000) {
    const fs::path f = root / "ordre_20240101_120000.xml";
    gendelivery::Options o;
    o.articles = n;
    o.changeEvery = changeEvery;
    o.firstPlu = firstPlu;
    o.identifier = "DOC-4711";
    EXPECT_TRUE(gendelivery::writeDelivery(f, o));
    return f;
  }
  int korcom(const fs::path& input) {
    ::setenv("KORCOM_WAIT_FACTOR", "0.01", 1);
    ::setenv("KORVELL_ZQ_START_WAIT", "0.2", 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return run({(folder() / "korcom").string(), input.string()});
  }
  // korcom in a process group of its own, killed with everything it started
  // (transfer programs, converter, engines) as soon as `cut` holds. False
  // when the run ended before that.
  bool killedRun(const fs::path& input, const std::function<bool()>& cut) {
    ::setenv("KORCOM_WAIT_FACTOR", "0.01", 1);
    ::setenv("KORVELL_ZQ_START_WAIT", "0.2", 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QProcess p;
    p.setChildProcessModifier([] { ::setpgid(0, 0); });
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(QString::fromStdString((folder() / "korcom").string()), {QString::fromStdString(input.string())});
    if (!p.waitForStarted(patienceMs(30000))) return false;
    const auto pid = static_cast<pid_t>(p.processId());
    bool cutNow = false;
    waitFor(
        [&] {
          if ((cutNow = cut())) return true;
          return p.waitForFinished(0) || p.state() == QProcess::NotRunning;
        },
        milliseconds(180000), std::chrono::microseconds(200));
    ::kill(-pid, SIGKILL);
    p.waitForFinished();
    return cutNow;
  }
  std::string log() { return readFile(folder() / "korcom_always.log"); }
  // Starts korcom on `input` in `p` with the short waits of these tests, its
  // output passed through.
  void startKorcom(QProcess& p, const fs::path& input) {
    ::setenv("KORCOM_WAIT_FACTOR", "0.01", 1);
    ::setenv("KORVELL_ZQ_START_WAIT", "0.2", 1);
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(QString::fromStdString((folder() / "korcom").string()), {QString::fromStdString(input.string())});
  }
  // An attribute of every element of a name in the answer file, read by an
  // XML parser.
  std::vector<std::string> answerValues(const char* element, const char* attribute) {
    QFile f(QString::fromStdString(answer().string()));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    QXmlStreamReader x(&f);
    std::vector<std::string> out;
    while (!x.atEnd()) {
      if (x.readNext() == QXmlStreamReader::StartElement && x.name() == QLatin1String(element))
        out.push_back(x.attributes().value(attribute).toString().toStdString());
    }
    EXPECT_FALSE(x.hasError()) << x.errorString().toStdString();
    return out;
  }
  std::vector<std::string> results() { return answerValues("product", "result"); }

  void expectReceived(int scale, const std::map<std::string, Expected>& want) {
    const QJsonObject got = received(scale);
    const QJsonArray plst = got["PLST  "].toArray();
    ASSERT_EQ(plst.size(), static_cast<qsizetype>(want.size())) << readFile(root / "received1.json");
    for (const auto& v : plst) {
      const QJsonObject r = v.toObject();
      const std::string plu = r["PNUM"].toString().toStdString();
      ASSERT_TRUE(want.count(plu)) << plu;
      const Expected& e = want.at(plu);
      EXPECT_EQ(r["GPR1"].toString().toLongLong(), e.price) << plu;
      EXPECT_EQ(r["EXPR"].toString().toLongLong(), e.priceExcl) << plu;
      EXPECT_NE(r["PLTE"].toString().toStdString().find(e.label1), std::string::npos) << plu;
    }
    // Every article's texts: at least its declaration text and nutrition heading.
    const QJsonArray atst = got["ATST  "].toArray();
    std::map<std::string, int> texts;
    for (const auto& v : atst) {
      const QJsonObject r = v.toObject();
      const std::string tnum = r["TNUM"].toString().toStdString();
      if (tnum.size() > 2 && tnum.rfind("10", 0) == 0 && want.count(tnum.substr(2))) {
        EXPECT_NE(r["TEXT"].toString().toStdString().find("Næringsinnhold"), std::string::npos) << tnum;
        ++texts[tnum.substr(2)];
      }
    }
    EXPECT_EQ(texts.size(), want.size());
    EXPECT_GE(atst.size(), static_cast<qsizetype>(8 * want.size()));
  }
};

// The answer file as the store system reads it: each machine's name with the
// number and result of each of its products.
std::map<std::string, std::vector<std::string>> answeredMachines(const fs::path& answer) {
  QFile f(QString::fromStdString(answer.string()));
  EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << answer;
  QXmlStreamReader x(&f);
  std::map<std::string, std::vector<std::string>> out;
  std::string machine;
  while (!x.atEnd()) {
    if (x.readNext() != QXmlStreamReader::StartElement) continue;
    if (x.name() == QLatin1String("machine")) {
      machine = x.attributes().value("name").toString().toStdString();
      out[machine];
    } else if (x.name() == QLatin1String("product")) {
      out[machine].push_back(x.attributes().value("number").toString().toStdString() + " " +
                             x.attributes().value("result").toString().toStdString());
    }
  }
  EXPECT_FALSE(x.hasError()) << x.errorString().toStdString();
  return out;
}

// Replaces the text of the first `element` in the command of `plu`.
void setValue(std::string& xml, const std::string& plu, const std::string& element,
              const std::string& value) {
  const auto at = xml.find("<norPLU>" + plu + "</norPLU>");
  ASSERT_NE(at, std::string::npos) << plu;
  const std::string open = "<" + element + ">";
  const auto from = xml.find(open, at);
  ASSERT_NE(from, std::string::npos) << plu << " " << element;
  const auto to = xml.find("</" + element + ">", from);
  xml.replace(from + open.size(), to - from - open.size(), value);
}

}  // namespace

namespace {

// Sets the command type of the article `plu`.
void setType(std::string& xml, const std::string& plu, const std::string& type) {
  const auto at = xml.find("<norPLU>" + plu + "</norPLU>");
  ASSERT_NE(at, std::string::npos) << plu;
  const std::string open = "<documentCommandHeader type=\"";
  const auto from = xml.rfind(open, at) + open.size();
  xml.replace(from, xml.find('"', from) - from, type);
}

// A declaration of `n` characters, in words.
std::string declaration(std::size_t n) {
  std::string t;
  while (t.size() + 10 < n) t += "ingredien ";
  return t + std::string(n - t.size(), 'x');
}

// A simulated scale's table layout with the field `sym` `len` long (and
// its greatest value `max`, for a number).
std::string withLength(std::string layout, const std::string& sym, int len, long long max = 0) {
  const std::string head = "\"sym\": \"" + sym + "\", \"len\": ";
  const auto at = layout.find(head);
  if (at == std::string::npos) throw std::runtime_error("no field " + sym);
  const auto from = at + head.size();
  layout.replace(from, layout.find(',', from) - from, std::to_string(len));
  const std::string maxHead = "\"max\": ";
  const auto maxAt = layout.find(maxHead, from) + maxHead.size();
  layout.replace(maxAt, layout.find(',', maxAt) - maxAt, std::to_string(max));
  return layout;
}

}  // namespace

// Beside 40 good articles, one with a label text of 400 characters and one
// with a declaration of 4,000: no active scale's table takes them, so the
// import refuses the two alone and the answer names them with their PLU and
// the delivered elements; the 40 reach both scales, PLST and ATST.
TEST_F(ArticleValues, ATextNoScaleTakesRefusesItsArticleAloneAndTheOthersReachBothScales) {
  startSim(2);
  startSim(3);
  const fs::path input = delivery(42, 0);
  std::string xml = readFile(input);
  setValue(xml, "1003", "l1", std::string(400, 'L'));
  setValue(xml, "1017", "norDeclarationOfContent", declaration(4000));
  writeFile(input, xml);
  auto want = readDelivery(input);
  want.erase("1003");
  want.erase("1017");
  ASSERT_EQ(want.size(), 40u);

  ASSERT_EQ(korcom(input), 0);
  expectReceived(2, want);
  expectReceived(3, want);
  const std::string ans = readFile(answer());
  const std::map<std::string, std::vector<std::string>> machines = {
      {"VAREUTLEGG", {"PLST Q29002", "PLST Q29002"}},
      {"Vekt 1(" + net + ".2)", {}},
      {"Vekt 2(" + net + ".3)", {}}};
  EXPECT_EQ(answeredMachines(answer()), machines) << ans;
  EXPECT_NE(
      ans.find(
          ">PLU 1003 er avvist: ETIKETT er for lang (417 tegn, høyst 399): norLabelInfo (hylletekst 1 og "
          "2)</product>"),
      std::string::npos)
      << ans;
  EXPECT_TRUE(std::regex_search(
      ans, std::regex(">PLU 1017 er avvist: TEKST \\(tekst 2\\) er for lang \\([0-9]+ tegn, "
                      "høyst 2000\\): [^<]*norDeclarationOfContent[^<]*</product>")))
      << ans;
  const std::string l = korvell::codepage::cp1252ToUtf8(log());
  EXPECT_NE(l.find("vare nr. 4 med PLU 1003 er avvist: ETIKETT er for lang"), std::string::npos);
  EXPECT_NE(l.find("vare nr. 18 med PLU 1017 er avvist: TEKST (tekst 2) er for lang"), std::string::npos);
  // The run went well: the next delivery sends changes only.
  EXPECT_EQ(sqlGlobinst("SELECT ESSdisable FROM tblGlobaleInstillinger;"), "0");
}

// Prices with a further decimal (1.234, 1,299, 99999.999), a tax of -2.00 on
// 10.00 and the command types 7 and 01 are each refused alone, and named;
// 12,50 and 12.500 go to both scales as 1250, and the other articles too.
TEST_F(ArticleValues, PricesTaxesAndCommandTypesTheScalesCannotTakeAreRefusedAlone) {
  startSim(2);
  startSim(3);
  const fs::path input = delivery(40, 0);
  std::string xml = readFile(input);
  setValue(xml, "1005", "value", "1.234");
  setValue(xml, "1011", "value", "1,299");
  setValue(xml, "1017", "value", "99999.999");
  setValue(xml, "1023", "value", "10.00");
  setValue(xml, "1023", "taxAmount", "-2.00");
  setValue(xml, "1029", "value", "12,50");
  setValue(xml, "1029", "taxAmount", "2,50");
  setValue(xml, "1031", "value", "12.500");
  setValue(xml, "1031", "taxAmount", "2.500");
  setType(xml, "1035", "7");
  setType(xml, "1037", "01");
  writeFile(input, xml);
  auto want = readDelivery(input);
  for (const char* plu : {"1005", "1011", "1017", "1023", "1035", "1037"}) want.erase(plu);
  for (const char* plu : {"1029", "1031"}) {
    want.at(plu).price = 1250;
    want.at(plu).priceExcl = 1000;
  }
  ASSERT_EQ(want.size(), 34u);

  ASSERT_EQ(korcom(input), 0);
  expectReceived(2, want);
  expectReceived(3, want);
  const std::string ans = readFile(answer());
  std::vector<std::string> refused;
  const std::regex product("<product number=\"PLST\" result=\"Q29002\">([^<]*)</product>");
  for (auto it = std::sregex_iterator(ans.begin(), ans.end(), product); it != std::sregex_iterator(); ++it)
    refused.push_back((*it)[1].str());
  EXPECT_EQ(refused, (std::vector<std::string>{"PLU 1005 er avvist: PRISINK har mer enn 2 desimaler",
                                               "PLU 1011 er avvist: PRISINK har mer enn 2 desimaler",
                                               "PLU 1017 er avvist: PRISINK har mer enn 2 desimaler",
                                               "PLU 1023 er avvist: PRISEKS er over prisen (mva. er under 0)",
                                               "PLU 1035 er avvist: kommandotypen 7 er ukjent",
                                               "PLU 1037 er avvist: kommandotypen 01 er ukjent"}))
      << ans;
  EXPECT_EQ(sqlKorCom("SELECT count(*) FROM tblArtikkelMaster WHERE ArtikkelPLU IN ('1035','1037');"), "0");
}

// A deletion with a tare that is no number: the article leaves both scales,
// whether it was stored before (1005) or not (5000); its other values are
// never its refusal.
TEST_F(ArticleValues, ADeletionWithATareThatIsNoNumberLeavesBothScales) {
  startSim(2);
  startSim(3);
  ASSERT_EQ(korcom(delivery(40, 0)), 0);

  startSim(2);
  startSim(3);
  const fs::path input = delivery(40, 0);
  std::string xml = readFile(input);
  // A second copy of article 1006 as the unknown PLU 5000.
  const auto first = xml.rfind("<command>", xml.find("<norPLU>1006</norPLU>"));
  const auto end = xml.find("</command>", first) + 10;
  std::string unknown = xml.substr(first, end - first);
  setValue(unknown, "1006", "norPLU", "5000");
  xml.insert(end, unknown);
  for (const char* plu : {"1005", "5000"}) {
    setType(xml, plu, "DELETE");
    setValue(xml, plu, "norTara", "x");
  }
  setValue(xml, "5000", "value", "abc");
  writeFile(input, xml);

  ASSERT_EQ(korcom(input), 0);
  for (int scale : {2, 3}) {
    std::map<std::string, std::string> status;
    for (const auto& v : received(scale)["PLST  "].toArray()) {
      const QJsonObject r = v.toObject();
      status[r["PNUM"].toString().toStdString()] = r["STAT"].toString().toStdString();
    }
    EXPECT_EQ(status, (std::map<std::string, std::string>{{"1005", "1"}, {"5000", "1"}})) << scale;
  }
  const std::string ans = readFile(answer());
  EXPECT_EQ(ans.find("result="), std::string::npos) << ans;
  // Deleted once the scales have it.
  EXPECT_EQ(sqlKorCom("SELECT count(*) FROM tblArtikkelMaster WHERE ArtikkelPLU IN ('1005','5000');"), "0");
  const std::string l = korvell::codepage::cp1252ToUtf8(log());
  EXPECT_NE(l.find("med PLU 5000 slettes; TARA er ikke et tall, verdien lagres og sendes tom"),
            std::string::npos);
}

// A field widened in the interface files of the one active scale (the other
// is switched off, its files as installed): the import takes a label text, a
// declaration and a price that the installed files would not, and that
// scale gets them.
TEST_F(ArticleValues, AFieldWidenedInTheActiveScalesFilesIsTakenForIt) {
  sqlKorCom("UPDATE tblEnheter SET EnhetAktiv=0 WHERE EnhetsNavn='Vekt 1';");
  const fs::path dev = folder() / "ENHET_02";
  writeFile(
      dev / "PLST.IF",
      withFieldWidth(withFieldWidth(withFieldWidth(readFile(dev / "PLST.IF"), "ETIKETT", 600), "PRISINK", 10),
                     "PRISEKS", 10));
  writeFile(dev / "ATST.IF", withFieldWidth(readFile(dev / "ATST.IF"), "TEKST", 2300));
  const fs::path sd = source("tools/zqascii/sim");
  const fs::path plst = root / "PLST-wide.json", atst = root / "ATST-wide.json";
  writeFile(plst, withLength(
                      withLength(withLength(readFile(sd / "PLST.json"), "PLTE", 601), "GPR1", 10, 9999999999),
                      "EXPR", 10, 9999999999));
  writeFile(atst, withLength(readFile(sd / "ATST.json"), "TEXT", 2301));
  startSim(3, plst, atst);
  const fs::path input = delivery(40, 0);
  std::string xml = readFile(input);
  setValue(xml, "1003", "l1", std::string(450, 'L'));
  setValue(xml, "1017", "norDeclarationOfContent", declaration(3500));
  setValue(xml, "1009", "value", "12345678.90");
  writeFile(input, xml);
  const auto want = readDelivery(input);
  ASSERT_EQ(want.at("1009").price, 1234567890);

  ASSERT_EQ(korcom(input), 0);
  expectReceived(3, want);
  std::string declarationText;
  for (const auto& v : received(3)["ATST  "].toArray()) {
    const QJsonObject r = v.toObject();
    const std::string tnum = r["TNUM"].toString().toStdString();
    if (tnum == "11017" || tnum == "21017") declarationText += r["TEXT"].toString().toStdString();
  }
  EXPECT_NE(declarationText.find(declaration(3500).substr(3400)), std::string::npos)
      << "the whole declaration";
  const std::string ans = readFile(answer());
  EXPECT_EQ(ans.find("result="), std::string::npos) << ans;
}

// A field narrowed in one scale's interface files: the import takes the
// article (the other scale's files are as installed), that scale's converter
// leaves its row out alone and the answer names it for that scale; the other
// scale gets every article.
TEST_F(ArticleValues, AFieldNarrowedInOneScalesFilesRefusesTheArticleForThatScaleAlone) {
  const fs::path dev = folder() / "ENHET_02";
  writeFile(dev / "PLST.IF", withFieldWidth(readFile(dev / "PLST.IF"), "ETIKETT", 300));
  writeFile(dev / "ATST.IF", withFieldWidth(readFile(dev / "ATST.IF"), "TEKST", 1000));
  startSim(2);
  startSim(3);
  const fs::path input = delivery(40, 0);
  std::string xml = readFile(input);
  setValue(xml, "1003", "l1", std::string(350, 'L'));
  setValue(xml, "1017", "norDeclarationOfContent", declaration(1200));
  writeFile(input, xml);
  const auto want = readDelivery(input);
  auto without = want;
  without.erase("1003");

  ASSERT_EQ(korcom(input), 0);
  expectReceived(2, want);
  expectReceived(3, without);
  const auto machines = answeredMachines(answer());
  EXPECT_EQ(machines.count("VAREUTLEGG"), 0u) << readFile(answer());
  EXPECT_EQ(machines.at("Vekt 1(" + net + ".2)"), std::vector<std::string>{}) << readFile(answer());
  EXPECT_EQ(machines.at("Vekt 2(" + net + ".3)"), (std::vector<std::string>{"PLST Q29002", "ATST Q29002"}))
      << readFile(answer());
}
