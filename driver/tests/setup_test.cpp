// The set-up command korsetup run as a technician runs it: again with the
// same devices, then with one more, and with what it needs missing.
#include <gtest/gtest.h>

#include <QProcess>
#include <map>

#include "run_support.h"
#include "support/files.h"

namespace {

using namespace testing_korcom;

struct Result {
  int code = -1;
  std::string err;
};

class Setup : public ::testing::Test {
 protected:
  fs::path root, programs;

  void SetUp() override {
    qtApp();
    root = korvell::test::makeTempDir("korsetup.");
    // Stand-ins of the built programs (korsetup only copies them) and the
    // real interface files and model table.
    programs = root / "programs";
    fs::create_directories(programs);
    for (const char* p : {"korcom", "zq_transfer", "qdcwin", "qd_zap", "zqascii", "korapp", "libhoverly.so",
                          "tastatur.bmp", "qa_logo_pdf.bmp", "kor_logo_pdf.bmp"}) {
      writeFile(programs / p, std::string("#!/bin/sh\n# ") + p + "\n");
    }
    const fs::path src(KORVELL_SOURCE_DIR);
    for (const char* f : {"PLST.IF", "ATST.IF"})
      fs::copy_file(src / "tools/zqascii/install" / f, programs / f);
    fs::copy_file(src / "transfer/vektmodeller.txt", programs / "vektmodeller.txt");
  }
  void TearDown() override { fs::remove_all(root); }

  fs::path folder() const { return root / "C/Programfiler/Korvell/KorApp"; }
  fs::path korcomDb() const { return folder() / "database/KorCom.mdb"; }
  fs::path globinstDb() const { return folder() / "database/globinst.mdb"; }

  Result korsetup(const std::vector<std::string>& args) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KORVELL_ROOT", QString::fromStdString(root.string()));
    p.setProcessEnvironment(env);
    QStringList a;
    for (const std::string& s : args) a << QString::fromStdString(s);
    p.start(KORSETUP_PROGRAM, a);
    Result r;
    if (!p.waitForFinished(korvell::test::patienceMs(60000))) {
      p.kill();
      p.waitForFinished();
      return r;
    }
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.err = p.readAllStandardError().toStdString();
    return r;
  }

  std::vector<std::string> withDevices(const std::vector<std::string>& devices) const {
    std::vector<std::string> a = {"--programs", programs.string(), "--set", "serverport=47123"};
    for (const std::string& d : devices) {
      a.push_back("--device");
      a.push_back(d);
    }
    return a;
  }

  // Every device row, and every file of each device folder with its content
  // and modification time: a rewrite with the same bytes shows too.
  std::string rows() const { return sql(korcomDb(), "SELECT * FROM tblEnheter ORDER BY rowid;"); }
  std::map<std::string, std::string> deviceFolder(const std::string& name) const {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(folder() / name)) {
      files[e.path().filename().string()] =
          readFile(e.path()) + "@" + std::to_string(e.last_write_time().time_since_epoch().count());
    }
    return files;
  }
  std::vector<std::string> deviceFolderNames() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder())) {
      if (e.path().filename().string().rfind("ENHET_", 0) == 0) names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(Setup, SameDevicesAgainChangeNothingAndOnlyANewDeviceIsAdded) {
  const std::vector<std::string> two = {"Vekt 1|127.0.0.2|ZQ", "Vekt 2|127.0.0.3|ZQ"};
  ASSERT_EQ(korsetup(withDevices(two)).code, 0);
  // A delivery has run: table files in the folders, the new-device flag used.
  writeFile(folder() / "ENHET_01/PLST.QD", "table of scale 1");
  writeFile(folder() / "ENHET_02/ATST.QD", "table of scale 2");
  sql(globinstDb(), "UPDATE tblGlobaleInstillinger SET EnhetNy=0;");
  const std::string rowsBefore = rows();
  const auto one = deviceFolder("ENHET_01"), second = deviceFolder("ENHET_02");
  const auto ini = fs::last_write_time(folder() / "korcom.ini");

  ASSERT_EQ(korsetup(withDevices(two)).code, 0);
  EXPECT_EQ(rows(), rowsBefore);
  EXPECT_EQ(deviceFolderNames(), (std::vector<std::string>{"ENHET_01", "ENHET_02"}));
  EXPECT_EQ(deviceFolder("ENHET_01"), one);
  EXPECT_EQ(deviceFolder("ENHET_02"), second);
  EXPECT_EQ(sql(globinstDb(), "SELECT EnhetNy FROM tblGlobaleInstillinger;"), "0");
  EXPECT_EQ(fs::last_write_time(folder() / "korcom.ini"), ini);

  ASSERT_EQ(korsetup(withDevices({two[0], two[1], "Vekt 3|127.0.0.4|ZQ"})).code, 0);
  EXPECT_EQ(rows(), rowsBefore + "\n3|Vekt 3|127.0.0.4|ZQ|1|3|0|0|Null|Null|||");
  EXPECT_EQ(deviceFolderNames(), (std::vector<std::string>{"ENHET_01", "ENHET_02", "ENHET_03"}));
  EXPECT_EQ(deviceFolder("ENHET_01"), one);
  EXPECT_EQ(deviceFolder("ENHET_02"), second);
  EXPECT_EQ(deviceFolder("ENHET_03").size(), 6u);
  EXPECT_EQ(sql(globinstDb(), "SELECT EnhetNy FROM tblGlobaleInstillinger;"), "1")
      << "the new scale gets everything";
}

TEST_F(Setup, AnInstallationThatCannotWorkEndsNonZeroNamingWhatIsMissing) {
  // A --programs folder that is not there: nothing is installed.
  Result r = korsetup({"--programs", (root / "nowhere").string(), "--device", "Vekt 1|127.0.0.2|ZQ"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find((root / "nowhere").string()), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(folder()));

  // No engine among the programs: the scale's folder cannot send.
  fs::remove(programs / "qdcwin");
  r = korsetup(withDevices({"Vekt 1|127.0.0.2|ZQ"}));
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("ENHET_01: qdcwin"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(programs.string()), std::string::npos) << "says where it looked: " << r.err;

  // Given the engine, the same command completes the installation.
  writeFile(programs / "qdcwin", "#!/bin/sh\n");
  r = korsetup(withDevices({"Vekt 1|127.0.0.2|ZQ"}));
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(sql(korcomDb(), "SELECT count(*) FROM tblEnheter;"), "1");
}

// The databases hold the users' passwords: they are made readable by their
// owner alone, a second run mends a folder whose files were left open, and
// nothing installed is writable by everyone.
TEST_F(Setup, DatabasesAreTheOwnersAloneAndASecondRunMendsTheirModes) {
  const std::vector<std::string> args = withDevices({"Vekt 1|127.0.0.2|ZQ"});
  ASSERT_EQ(korsetup(args).code, 0);
  const fs::path dbf = folder() / "database";
  const char* const names[] = {"KorCom.mdb", "globinst.mdb", "FeilLogg.mdb", "StatusMeldinger.mdb"};
  const auto mode = [](const fs::path& f) { return fs::symlink_status(f).permissions(); };
  for (const char* name : names) EXPECT_EQ(mode(dbf / name), korvell::db::kPrivateFilePerms) << name;
  for (const char* name : names)
    fs::permissions(dbf / name, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  ASSERT_EQ(korsetup(args).code, 0);
  for (const char* name : names) EXPECT_EQ(mode(dbf / name), korvell::db::kPrivateFilePerms) << name;
  for (const auto& e : fs::recursive_directory_iterator(root / "C")) {
    if (e.is_symlink()) continue;
    EXPECT_EQ(e.status().permissions() & fs::perms::others_write, fs::perms::none) << e.path();
  }
}

// korsetup killed while it wrote the device template leaves its work files
// beside it; the next run removes them and keeps the archive and other files.
TEST_F(Setup, WorkFilesOfAnInterruptedTemplateWriteAreRemovedByTheNextRun) {
  const std::vector<std::string> args = withDevices({"Vekt 1|127.0.0.2|ZQ"});
  ASSERT_EQ(korsetup(args).code, 0);
  const fs::path ressurs = folder() / "ressurs";
  const std::string archive = readFile(ressurs / "enhet.zip");
  ASSERT_FALSE(archive.empty());
  for (const char* f : {"enhet.zip.new", "enhet.zip.new.part", "enhet.zip.new.part.Xy12Ab", "enhet.zip.bak"})
    writeFile(ressurs / f, "cut short");
  ASSERT_EQ(korsetup(args).code, 0);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(ressurs)) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"enhet.zip", "enhet.zip.bak"}));
  EXPECT_EQ(readFile(ressurs / "enhet.zip"), archive);
}

}  // namespace

TEST_F(Setup, KorappWorkFoldersAreLaidOutAndAnEditedInterfaceFileIsKept) {
  const fs::path install = fs::path(KORVELL_SOURCE_DIR) / "tools/zqascii/install";
  std::vector<std::string> args = withDevices({"Vekt 1|127.0.0.2|ZQ"});
  args.insert(args.end(), {"--programs", install.string()});
  ASSERT_EQ(korsetup(args).code, 0);
  for (const char* d : {"OPPBEVARING", "DISPLAY", "TOPPBUNN", "ETIKETTER/ZQ", "ETIKETTER/PV", "TASTATUR"})
    EXPECT_TRUE(fs::is_directory(folder() / d)) << d;
  for (const char* f :
       {"OPPBEVARING/DEVTCP.if", "OPPBEVARING/ATST.if", "OPPBEVARING/STST.if", "DISPLAY/LAST.IF",
        "DISPLAY/DEVTCPDI.if", "TOPPBUNN/KFST.if", "ETIKETTER/tcpip.if", "TASTATUR/FUCO.if"})
    EXPECT_EQ(readFile(folder() / f), readFile(install / "arbeidsmapper" / f)) << f;
  // Each device file names the log its send tests.
  EXPECT_NE(readFile(folder() / "DISPLAY/DEVTCPDI.if").find("ELOG = \"ERR_LAST.LOG\"\r\n"),
            std::string::npos);
  EXPECT_NE(readFile(folder() / "TASTATUR/DEVTCP.if").find("ELOG = \"ERR_TAST.LOG\"\r\n"), std::string::npos);
  // The keyboard send starts the converter by the keyboard folder's path.
  EXPECT_EQ(readFile(folder() / "TASTATUR/zqascii"), readFile(programs / "zqascii"));
  // korapp's sends find the converter and the engine beside it.
  for (const char* p : {"korapp", "zqascii", "qdcwin"})
    EXPECT_EQ(readFile(folder() / p), readFile(programs / p)) << p;

  writeFile(folder() / "OPPBEVARING/DEVTCP.if", "edited on site");
  ASSERT_EQ(korsetup(args).code, 0);
  EXPECT_EQ(readFile(folder() / "OPPBEVARING/DEVTCP.if"), "edited on site");
}
