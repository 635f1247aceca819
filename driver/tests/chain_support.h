// The whole-chain tests' installation: a program folder installed by
// korsetup on a short drive root, the driver korcom started on a delivery
// file, one zq_transfer per scale with the converter zqascii, the engine
// qdcwin and the zap tool, and two simulated scales on a loopback network of
// the test's own; with readers of what the scales received and of the
// answer file.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QXmlStreamReader>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <regex>

#include "profile.h"
#include "run_support.h"
#include "support/loopback.h"
#include "support/qprocess.h"
#include "support/waits.h"

namespace testing_korcom {

inline std::string engine() {
  if (const char* e = std::getenv("KORVELL_TEST_QDCWIN"); e && *e) return e;
  return QDCWIN_PROGRAM;
}

inline fs::path source(const std::string& rel) {
  return fs::path(KORVELL_SOURCE_DIR) / rel;
}

// One article of the delivery as the scale must get it.
struct Expected {
  long long price = 0, priceExcl = 0;
  std::string label1;
};

inline std::map<std::string, Expected> readDelivery(const fs::path& f) {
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
using korvell::test::waitForEnd;
using korvell::test::waitWhileRunning;
using std::chrono::milliseconds;

// A simulated scale's table layout with the field `sym` `len` long (and
// its greatest value `max`, for a number).
inline std::string withLength(std::string layout, const std::string& sym, int len, long long max = 0) {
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

// The layouts a simulated scale's article and text tables take instead of
// the installed ones (none: the installed).
struct Layouts {
  fs::path plst = {}, atst = {};
};

class Chain : public ::testing::Test {
 protected:
  fs::path root;
  std::string net;  // 127.0.N: two scales at .2 and .3, held by this test alone
  int port = 0;     // the driver's status port, held by this test alone
  std::map<int, std::unique_ptr<QProcess>> sims;
  // What keeps `net` and `port` this test's own until it ends.
  std::optional<korvell::test::LeasedScaleNet> netLease;
  std::optional<korvell::test::LeasedPort> portLease;

  void SetUp() override {
    if (!fs::exists(engine())) GTEST_SKIP() << "the engine qdcwin is not built";
    qtApp();
    // A short drive root: the engine's device file takes the error file's
    // path in at most 65 characters, and the folders below the root take 52.
    std::string tmpl = "/tmp/kXXXXXX";
    root = mkdtemp(tmpl.data());
    ::setenv("KORVELL_ROOT", root.c_str(), 1);
    netLease.emplace();
    net = netLease->net();
    ASSERT_FALSE(net.empty()) << "every loopback network 127.0.30-229 is taken";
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
  // More options of every simulated scale this test starts.
  virtual QStringList simOptions() const { return {}; }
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

  // Whether the simulator `p`, whose output goes to `out`, said it listens
  // within the deadline.
  static bool listening(const fs::path& out, QProcess& p) {
    return waitWhileRunning(
        p, [&] { return readFile(out).rfind("PORT", 0) == 0; }, milliseconds(60000));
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
             QStringList{QString::fromStdString(source("tools/scalesim/scalesim.py").string()), "--host",
              QString::fromStdString(net + "." + std::to_string(n)), "--port", "1025", "--table",
              QString::fromStdString("PLST=" + (plst.empty() ? sd / "PLST.json" : plst).string()), "--table",
              QString::fromStdString("ATST=" + (atst.empty() ? sd / "ATST.json" : atst).string()), "--table",
              QString::fromStdString("DEVT=" + (sd / "DEVT.json").string()), "--prog", "100200V2.50", "--out",
              QString::fromStdString((root / ("received" + std::to_string(n) + ".json")).string())} +
                 simOptions());
    ASSERT_TRUE(p->waitForStarted(patienceMs(30000)));
    const fs::path out = root / ("sim" + std::to_string(n) + ".out");
    ASSERT_TRUE(listening(out, *p)) << readFile(root / ("sim" + std::to_string(n) + ".err"));
    fs::remove(root / ("received" + std::to_string(n) + ".json"));
    sims[n] = std::move(p);
  }
  // Both simulated scales, each holding every table: Vekt 1 at net.2 and
  // Vekt 2 at net.3.
  void startScales(const Layouts& first = {}, const Layouts& second = {}) {
    startSim(2, first.plst, first.atst);
    startSim(3, second.plst, second.atst);
  }
  void stopSim(int n) {
    auto it = sims.find(n);
    if (it == sims.end() || !it->second) return;
    it->second->terminate();
    if (!it->second->waitForFinished(patienceMs(20000))) it->second->kill();
    it->second->waitForFinished();
    sims.erase(it);
  }
  // A simulated scale's text table layout whose text field takes
  // `characters` (the table file's field holds one more, its end mark).
  fs::path textLayout(int characters) {
    const fs::path f = root / ("ATST-" + std::to_string(characters) + ".json");
    writeFile(f, withLength(readFile(source("tools/zqascii/sim/ATST.json")), "TEXT", characters + 1));
    return f;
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
          return waitForEnd(p);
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
inline std::map<std::string, std::vector<std::string>> answeredMachines(const fs::path& answer) {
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

// The product texts of the machine whose name begins with `machine`, in
// the answer's order.
inline std::vector<std::string> productTexts(const fs::path& answer, const std::string& machine) {
  QFile f(QString::fromStdString(answer.string()));
  EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << answer;
  QXmlStreamReader x(&f);
  std::vector<std::string> out;
  bool in = false;
  while (!x.atEnd()) {
    if (x.readNext() != QXmlStreamReader::StartElement) continue;
    if (x.name() == QLatin1String("machine")) {
      in = x.attributes().value("name").toString().toStdString().rfind(machine, 0) == 0;
    } else if (in && x.name() == QLatin1String("product")) {
      out.push_back(x.readElementText().toStdString());
    }
  }
  return out;
}

// Replaces the text of the first `element` in the command of `plu`.
inline void setValue(std::string& xml, const std::string& plu, const std::string& element,
                     const std::string& value) {
  const auto at = xml.find("<norPLU>" + plu + "</norPLU>");
  ASSERT_NE(at, std::string::npos) << plu;
  const std::string open = "<" + element + ">";
  const auto from = xml.find(open, at);
  ASSERT_NE(from, std::string::npos) << plu << " " << element;
  const auto to = xml.find("</" + element + ">", from);
  xml.replace(from + open.size(), to - from - open.size(), value);
}

// `layout` (a simulated scale's table layout) with the field `sym`'s
// smallest and greatest value replaced.
inline std::string withRange(std::string layout, const std::string& sym, long long min, long long max) {
  const std::regex field("(\"sym\": \"" + sym + "\", \"len\": [0-9]+, )\"min\": -?[0-9]+, \"max\": -?[0-9]+");
  return std::regex_replace(layout, field,
                            "$1\"min\": " + std::to_string(min) + ", \"max\": " + std::to_string(max));
}

// Sets the command type of the article `plu` in a delivery.
inline void setType(std::string& xml, const std::string& plu, const std::string& type) {
  const auto at = xml.find("<norPLU>" + plu + "</norPLU>");
  ASSERT_NE(at, std::string::npos) << plu;
  const std::string open = "<documentCommandHeader type=\"";
  const auto from = xml.rfind(open, at);
  ASSERT_NE(from, std::string::npos) << plu;
  xml.replace(from + open.size(), xml.find('"', from + open.size()) - from - open.size(), type);
}

// The delivery file with the price of the article `plu` replaced.
inline void setPrice(const fs::path& input, const std::string& plu, const std::string& price) {
  std::string xml = readFile(input);
  setValue(xml, plu, "value", price);
  writeFile(input, xml);
}

// The delivery file with the command of the article `plu` given once more
// after its last command, as a store system that appends a retry or merges
// two batches sends it.
inline void repeatCommand(const fs::path& input, const std::string& plu) {
  std::string xml = readFile(input);
  const auto at = xml.find("<norPLU>" + plu + "</norPLU>");
  ASSERT_NE(at, std::string::npos) << plu;
  const std::string end = "</command>";
  const auto from = xml.rfind("<command>", at);
  const auto to = xml.find(end, at) + end.size();
  xml.insert(xml.rfind(end) + end.size(), "\n" + xml.substr(from, to - from));
  writeFile(input, xml);
}

// Sets a key of korcom.ini in the program folder `folder`.
inline void setIniKey(const fs::path& folder, const std::string& key, const std::string& value) {
  std::string error;
  ASSERT_TRUE(korvell::profile::writeString(folder / korvell::shared::korcomini::kFileName,
                                            korvell::shared::korcomini::kSection, key, value, &error))
      << error;
}

}  // namespace testing_korcom
