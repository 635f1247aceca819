// One whole transfer on loopback: zq_transfer in a device folder with the
// real engine, our converter and zap tool, the scale simulator listening as
// the device, and the fake driver recording the status texts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "ZqTestSupport.h"
#include "support/loopback.h"

using namespace zqtest;

namespace {

// The engine under test: the one of this build, or another build's named by
// KORVELL_TEST_QDCWIN.
fs::path engine() {
  if (const char* e = std::getenv("KORVELL_TEST_QDCWIN"); e && *e) return e;
  return QDCWIN_PROGRAM;
}

std::vector<std::vector<std::string>> rader(const std::string& text) {
  std::vector<std::vector<std::string>> out;
  std::stringstream ss(text);
  for (std::string line; std::getline(ss, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> f;
    std::size_t start = 0;
    for (std::size_t sep = line.find('\xA4'); sep != std::string::npos; sep = line.find('\xA4', start)) {
      f.push_back(line.substr(start, sep - start));
      start = sep + 1;
    }
    f.push_back(line.substr(start));
    out.push_back(f);
  }
  return out;
}

std::string tall(const std::string& s) {
  return s.empty() ? "0" : std::to_string(std::stoll(s));
}

// The device files fix the scale's port (1025), so test runs that may overlap
// (two build trees, two test programs) keep apart by the loopback address:
// 127.1.N of a lease this test program holds while it runs.
std::string simAddress(int n) {
  static const korvell::test::Lease net("net127.1", 0, 250, [](int k) {
    for (int host : {2, 3, 5, 6, 9, 10})
      if (!korvell::test::canListen("127.1." + std::to_string(k) + "." + std::to_string(host), 1025))
        return false;
    return true;
  });
  EXPECT_GE(net.number(), 0) << "every network 127.1.N is taken";
  return "127.1." + std::to_string(net.number()) + "." + std::to_string(n);
}

struct EndToEnd : ::testing::Test {
  Installasjon inst;
  FakeDriver driver;
  Prosess sim;
  std::string host;

  void startSim(const std::string& h, const std::vector<std::string>& extra = {}) {
    host = h;
    const std::string sd = kilde("tools/zqascii/sim").string();
    std::vector<std::string> args = {KORVELL_PYTHON, kilde("tools/scalesim/scalesim.py").string(),
                                     "--host",       host,
                                     "--port",       "1025",
                                     "--table",      "PLST=" + sd + "/PLST.json",
                                     "--table",      "ATST=" + sd + "/ATST.json",
                                     "--table",      "DEVT=" + sd + "/DEVT.json",
                                     "--prog",       "100200V2.50",
                                     "--vers",       "2",
                                     "--rev",        "50",
                                     "--out",        (inst.root / "received.json").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    sim = Prosess::start(args, {}, inst.root, inst.root / "sim.out");
    ASSERT_TRUE(korvell::test::waitFor([&] { return les(inst.root / "sim.out").rfind("PORT", 0) == 0; },
                                       std::chrono::milliseconds(60000)))
        << les(inst.root / "sim.out");
  }
  void SetUp() override {
    ASSERT_TRUE(fs::exists(engine())) << "the engine qdcwin is not built: " << engine();
    inst.enhetsmappe(engine());
    driver.start(inst.root);
    inst.ini(driver.port);
  }
  void TearDown() override { sim.stopp(); }
  int kjor() {
    Prosess p = Prosess::start({(inst.enhet / "zq_transfer").string(), "/h", host, "/e", "1", "/n", "Vekt~1",
                                "/i", "DOC-4711", "/v", "0"},
                               {{"KORVELL_ZQ_START_WAIT", "0"}}, inst.root, inst.root / "zq.out");
    return p.vent(std::chrono::seconds(120));
  }
  // The simulated scale writes what it received when it ends.
  QJsonObject mottatt() {
    sim.stopp();
    return QJsonDocument::fromJson(QByteArray::fromStdString(les(inst.root / "received.json"))).object();
  }
};

}  // namespace

TEST_F(EndToEnd, TablesReachTheScaleAndTheRunIsReported) {
  startSim(simAddress(2));
  inst.enhetsrad("Vekt 1", host);
  ASSERT_EQ(kjor(), 0) << les(inst.root / "zq.out");
  driver.p.stopp();

  const QJsonObject got = mottatt();
  const QJsonArray plst = got["PLST  "].toArray();
  const auto pr = rader(kPlstTxt);
  ASSERT_EQ(plst.size(), static_cast<qsizetype>(pr.size())) << les(inst.root / "received.json");
  const char* numeric[] = {"STAT", "PNUM", "GPR1", "EXPR", "TARA", "HBA1", "WALO", "OPRI", "OPLA", "ETLA"};
  for (std::size_t i = 0; i < pr.size(); ++i) {
    SCOPED_TRACE(i);
    const QJsonObject r = plst[static_cast<qsizetype>(i)].toObject();
    for (std::size_t k = 0; k < 10; ++k) EXPECT_EQ(r[numeric[k]].toString().toStdString(), tall(pr[i][k]));
    EXPECT_EQ(r["TREF"].toString().toStdString(), pr[i][10]);
    EXPECT_EQ(r["LOGO"].toString().toStdString(), pr[i][11]);
    EXPECT_EQ(r["PLTE"].toString().toStdString(), codepage::cp1252ToUtf8(pr[i][12]));
  }
  const QJsonArray atst = got["ATST  "].toArray();
  const auto ar = rader(kAtstTxt);
  ASSERT_EQ(atst.size(), static_cast<qsizetype>(ar.size()));
  for (std::size_t i = 0; i < ar.size(); ++i) {
    const QJsonObject r = atst[static_cast<qsizetype>(i)].toObject();
    EXPECT_EQ(r["STAT"].toString().toStdString(), tall(ar[i][0]));
    EXPECT_EQ(r["TNUM"].toString().toStdString(), tall(ar[i][1]));
    EXPECT_EQ(r["TEXT"].toString().toStdString(), ar[i][2]);
  }

  EXPECT_EQ(les(inst.enhet / "SVAR_TMP.TXT"),
            "<machine name=\"Vekt 1(" + host + ")\">\r\n<products>\r\n</products>\r\n</machine>\r\n");
  const auto rows = inst.sql(korvell::db::Database::KorCom,
                             "SELECT EnhetsTypeBetegnelse, EnhetsProgramversjon FROM tblEnheter");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"ZQ Sim 200", "2.50"}));
  EXPECT_EQ(driver.meldinger(), (std::vector<std::string>{
                                    "Vekt 1 (" + host + ")(ZQ): Overføring startet...",
                                    "Vekt 1 : Henter malfil PLST.QD",
                                    "Vekt 1 : PLST.QD er generert av PLST.TXT",
                                    "Vekt 1 : PLST.QD er sendt til enhet",
                                    "Vekt 1 : Henter malfil ATST.QD",
                                    "Vekt 1 : ATST.QD er generert av ATST.TXT",
                                    "Vekt 1 : ATST.QD er sendt til enhet",
                                    "Vekt 1 : Henter DEVT.QD",
                                    "Vekt 1 (ZQ): Overføring ferdig!",
                                    "Vekt 1 : Vekten er en Korvell ZQ Sim 200",
                                    "Vekt 1 : Program versjon: 2.50",
                                    "Vekt 1: Lagret enhetsinfo i databasen...",
                                }));
  EXPECT_TRUE(fs::exists(inst.enhet / "DEVT.QD"));
  EXPECT_TRUE(inst.sql(korvell::db::Database::FeilLogg, "SELECT * FROM tblFeilMeldinger").empty());
}

TEST_F(EndToEnd, ScaleRefusingAtstFailsTheRun) {
  // PLST's records are data telegrams 1 to 3; the scale refuses the first ATST record.
  startSim(simAddress(3), {"--quit", "52050", "--quit-at", "4"});
  inst.enhetsrad("Vekt 1", host);
  ASSERT_EQ(kjor(), 0) << les(inst.root / "zq.out");
  driver.p.stopp();
  const auto m = driver.meldinger();
  EXPECT_NE(std::find(m.begin(), m.end(), "Vekt 1 : PLST.QD er sendt til enhet"), m.end());
  EXPECT_NE(std::find(m.begin(), m.end(), "Vekt 1 : Feil ved sending ATST.QD til enhet"), m.end());
  EXPECT_NE(std::find(m.begin(), m.end(), "Vekt 1 (ZQ): Overføring feilet! ( ATST feilet!)"), m.end());
  ASSERT_FALSE(m.empty());
  EXPECT_EQ(m.back(), "Vekt 1@: Overføring feilet - ESS deaktivert for neste kjøring");
  const std::string svar = les(inst.enhet / "SVAR_TMP.TXT");
  EXPECT_NE(svar.find("<product number=\"ATST\" result=\"Q52050\">"), std::string::npos) << svar;
  EXPECT_EQ(svar.find("\"PLST\""), std::string::npos) << svar;
  const auto rows =
      inst.sql(korvell::db::Database::FeilLogg, "SELECT EnhetsIP, StatusID, IdentAuth FROM tblFeilMeldinger");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{host, "52050", "DOC-4711"}));
}

// A scale that takes the connection and never answers holds the engine for
// the whole answer wait: after the first job that got no answer, the run
// starts no further job on it and reports its remaining tables failed. The
// engine waits through its counting clock, so the wait passes in seconds.
TEST_F(EndToEnd, SilentScaleEndsTheRunAfterItsFirstJob) {
  inst.program_(QDCWIN_COUNTED_PROGRAM, "qdcwin");
  startSim(simAddress(5), {"--silent", "--log", (inst.root / "wire.log").string()});
  inst.enhetsrad("Vekt 1", host);
  Prosess p = Prosess::start({(inst.enhet / "zq_transfer").string(), "/h", host, "/e", "1", "/n", "Vekt~1",
                              "/i", "DOC-4711", "/v", "0"},
                             {{"KORVELL_ZQ_START_WAIT", "0"}}, inst.root, inst.root / "zq.out");
  ASSERT_EQ(p.vent(std::chrono::seconds(300)), 0) << les(inst.root / "zq.out");
  driver.p.stopp();
  const std::string wire = les(inst.root / "wire.log");
  std::size_t connections = 0;
  for (std::size_t at = wire.find("+ connection"); at != std::string::npos;
       at = wire.find("+ connection", at + 1))
    ++connections;
  EXPECT_EQ(connections, 1u) << wire;
  const std::string svar = les(inst.enhet / "SVAR_TMP.TXT");
  EXPECT_NE(svar.find("<product number=\"PLST\" result=\"Q25069\">"), std::string::npos) << svar;
  EXPECT_NE(
      svar.find("<product number=\"ATST\" result=\"Q25069\">ATST.QD ble ikke sendt: enheten svarte ikke"),
      std::string::npos)
      << svar;
  const auto m = driver.meldinger();
  EXPECT_NE(std::find(m.begin(), m.end(), "Vekt 1 (ZQ): Overføring feilet! ( PLST feilet! ATST feilet!)"),
            m.end());
}

// Templates a power cut left behind (empty, zero-filled, cut inside the
// header) are fetched again from the scale in the same run, and the
// delivery's tables reach it.
TEST_F(EndToEnd, DamagedTemplatesAreFetchedAgainInTheSameRun) {
  inst.enhetsrad("Vekt 1", simAddress(6));
  struct Case {
    std::string navn;
    std::function<std::string()> plst, atst;  // the templates left in the device folder
  };
  const std::vector<Case> cases = {
      {"empty and zero-filled", [] { return std::string(); }, [] { return std::string(2946, '\0'); }},
      // The first case's table file, cut inside its header.
      {"cut", [&] { return les(inst.enhet / "PLST.QD").substr(0, 200); }, nullptr},
      // A header whose field takes no value at all (its smallest above its
      // greatest), as a damaged byte leaves it: no article is to blame.
      {"a field's range impossible",
       [&] {
         const std::string qd = medGrenser(les(inst.enhet / "PLST.QD"), "ETLA", 2130706432, 0);
         EXPECT_FALSE(qd.empty()) << "the scale's template has 2946 header bytes";
         return qd;
       },
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.navn);
    skriv(inst.enhet / "PLST.QD", c.plst());
    if (c.atst) skriv(inst.enhet / "ATST.QD", c.atst());
    startSim(simAddress(6));
    ASSERT_EQ(kjor(), 0) << les(inst.root / "zq.out");
    const QJsonObject got = mottatt();
    const QJsonArray plst = got["PLST  "].toArray();
    ASSERT_EQ(plst.size(), 3) << les(inst.root / "received.json");
    EXPECT_EQ(plst[0].toObject()["PNUM"].toString(), "123");
    EXPECT_EQ(plst[2].toObject()["PNUM"].toString(), "12345");
    if (c.atst) {
      EXPECT_EQ(got["ATST  "].toArray().size(), 3);
    }
    EXPECT_EQ(les(inst.enhet / "SVAR_TMP.TXT"),
              "<machine name=\"Vekt 1(" + host + ")\">\r\n<products>\r\n</products>\r\n</machine>\r\n");
    const std::string log = codepage::cp1252ToUtf8(les(inst.program / "korcom_ZQ.log"));
    EXPECT_NE(log.find("Vekt 1 : Malfil PLST.QD kan ikke brukes ("), std::string::npos) << log;
  }
}

namespace {

std::vector<std::string> plus(const QJsonArray& records) {
  std::vector<std::string> out;
  for (const auto& r : records) out.push_back(r.toObject()["PNUM"].toString().toStdString());
  return out;
}

}  // namespace

// An article priced below zero reaches a scale whose template takes a sign
// and stays away alone from one whose template does not: that scale gets
// the other articles and the fragment names, for the driver, the line of
// the one it lacks.
TEST_F(EndToEnd, ANegativePriceReachesOnlyAScaleWhoseTemplateTakesIt) {
  inst.enhetsrad("Vekt 1", simAddress(7));
  struct Case {
    std::string navn;
    std::vector<std::string> extra;  // the simulated scale's article table
    std::vector<std::string> plus;
    std::string refused;  // the fragment's lines behind its machine element
  };
  const std::vector<Case> cases = {
      {"template without sign",
       {},
       {"123", "12345"},
       "PLST.TXT linje 2, PNUM 7: GPR1: -01990 ligger utenfor 0 til 999999999\r\n"},
      {"template with sign",
       {"--table", "PLST=" + kilde("tools/zqascii/sim-variants/PLST-signed.json").string()},
       {"123", "7", "12345"},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.navn);
    for (const char* f : {"PLST.QD", "ATST.QD"}) fs::remove(inst.enhet / f);
    skriv(inst.enhet / "PLST.TXT", medNegativPris());
    startSim(simAddress(7), c.extra);
    ASSERT_EQ(kjor(), 0) << les(inst.root / "zq.out");
    const QJsonObject got = mottatt();
    EXPECT_EQ(plus(got["PLST  "].toArray()), c.plus) << les(inst.root / "received.json");
    EXPECT_EQ(got["ATST  "].toArray().size(), 3);
    EXPECT_EQ(
        codepage::cp1252ToUtf8(les(inst.enhet / "SVAR_TMP.TXT")),
        "<machine name=\"Vekt 1(" + host + ")\">\r\n<products>\r\n</products>\r\n</machine>\r\n" + c.refused);
  }
}

// Named pipes at both templates (a damaged folder, or someone's mischief)
// hold neither the converter nor the transfer: they are fetched again from
// the scale, and the delivery reaches it.
TEST_F(EndToEnd, NamedPipesAtTheTemplatesAreFetchedAgain) {
  inst.enhetsrad("Vekt 1", simAddress(8));
  for (const char* f : {"PLST.QD", "ATST.QD"}) ASSERT_EQ(::mkfifo((inst.enhet / f).c_str(), 0644), 0) << f;
  startSim(simAddress(8));
  ASSERT_EQ(kjor(), 0) << "held by a pipe: " << les(inst.root / "zq.out");
  const QJsonObject got = mottatt();
  EXPECT_EQ(plus(got["PLST  "].toArray()), (std::vector<std::string>{"123", "7", "12345"}));
  EXPECT_EQ(got["ATST  "].toArray().size(), 3);
  EXPECT_EQ(les(inst.enhet / "SVAR_TMP.TXT"),
            "<machine name=\"Vekt 1(" + host + ")\">\r\n<products>\r\n</products>\r\n</machine>\r\n");
  for (const char* f : {"PLST.QD", "ATST.QD"})
    EXPECT_EQ(fs::status(inst.enhet / f).type(), fs::file_type::regular) << f;
}

namespace {

// A file made unreplaceable (immutable) for as long as this lives: neither
// written nor renamed over, also by root; it stays readable.
struct Unreplaceable {
  fs::path file;
  bool made = false;
  explicit Unreplaceable(fs::path f) : file(std::move(f)) { made = flags(true); }
  ~Unreplaceable() {
    if (made) flags(false);
  }
  bool flags(bool on) const {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    int f = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &f) == 0;
    f = on ? (f | FS_IMMUTABLE_FL) : (f & ~FS_IMMUTABLE_FL);
    ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &f) == 0;
    ::close(fd);
    return ok;
  }
};

}  // namespace

// A parameter file the run cannot rewrite still holds what the last run
// wrote: for DEVTCP.TXT the address the scale had then. No device file is
// made from it: nothing reaches the old address, and the answer names each
// table whose device file it would have made as failed.
TEST_F(EndToEnd, AParameterFileThatCannotBeRewrittenSendsNothingFromTheLastRunsFile) {
  const std::string old = simAddress(9), moved = simAddress(10);
  inst.enhetsrad("Vekt 1", moved);
  struct Case {
    std::string what, file;
    bool folder;                     // a folder in its place, else the file made unreplaceable
    bool listensAtNew;               // the scale listens at its new address, else at the old one
    std::vector<std::string> sent;   // the tables the scale receives
    std::vector<std::string> named;  // the tables the fragment names failed
  };
  const std::vector<Case> cases = {
      {"a folder at DEVTCP.TXT", "DEVTCP.TXT", true, false, {}, {"PLST", "ATST"}},
      {"DEVTCP.TXT unreplaceable", "DEVTCP.TXT", false, false, {}, {"PLST", "ATST"}},
      {"DEVTCPAT.if unreplaceable", "DEVTCPAT.if", false, true, {"PLST"}, {"ATST"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The last run, at the old address, leaves its parameter files.
    startSim(old);
    ASSERT_EQ(kjor(), 0) << les(inst.root / "zq.out");
    ASSERT_EQ(mottatt()["PLST  "].toArray().size(), 3);
    ASSERT_EQ(les(inst.enhet / "DEVTCP.TXT"), old + "\r\n");
    std::optional<Unreplaceable> held;
    if (c.folder) {
      fs::remove(inst.enhet / c.file);
      fs::create_directories(inst.enhet / c.file / "inne");
    } else {
      held.emplace(inst.enhet / c.file);
      if (!held->made) GTEST_SKIP() << "this file system or user cannot make a file immutable";
    }
    // The scale writes what it received only when it received something.
    fs::remove(inst.root / "received.json");
    startSim(c.listensAtNew ? moved : old);
    host = moved;
    ASSERT_EQ(kjor(), 0) << les(inst.root / "zq.out");
    const QJsonObject got = mottatt();
    std::vector<std::string> sent;
    for (const char* t : {"PLST", "ATST"})
      if (!got[QString::fromLatin1(t) + "  "].toArray().isEmpty()) sent.push_back(t);
    EXPECT_EQ(sent, c.sent) << les(inst.root / "received.json");
    const std::string svar = codepage::cp1252ToUtf8(les(inst.enhet / "SVAR_TMP.TXT"));
    EXPECT_EQ(svar.rfind("<machine name=\"Vekt 1(" + moved + ")\">\r\n", 0), 0u) << svar;
    for (const char* t : {"PLST", "ATST"}) {
      const bool named = std::find(c.named.begin(), c.named.end(), t) != c.named.end();
      EXPECT_EQ(svar.find("<product number=\"" + std::string(t) +
                          "\" result=\"Q29001\">Enhetsfilen devtcp") != std::string::npos,
                named)
          << t << svar;
    }
    held.reset();
    fs::remove_all(inst.enhet / c.file);
  }
}
