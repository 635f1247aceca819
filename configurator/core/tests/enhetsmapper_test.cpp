// The device folders rebuilt from a real template archive in a temporary
// program folder.
#include "enhetsmapper.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "support/files.h"
#include "support/waits.h"
#include "ziparchive.h"

namespace korvell::korapp {
namespace {

using test::readBytes;
using test::writeBytes;

std::set<std::string> filesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

class DeviceFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    writeBytes(root / "src/zq_transfer", "#!/bin/sh\nexit 0\n");
    fs::permissions(root / "src/zq_transfer", fs::perms(0755));
    writeBytes(root / "src/PLST.IF", "$QUELLE\r\n");
    std::string err;
    ASSERT_TRUE(zip::pack(root / "ressurs/enhet.zip",
                          {{"zq_transfer", root / "src/zq_transfer"}, {"PLST.IF", root / "src/PLST.IF"}},
                          err))
        << err;
  }

  // A device folder as transfers leave it: its tables and a log.
  void device(int pos, const std::string& tag) {
    const fs::path f = root / deviceFolderName(pos);
    writeBytes(f / "PLST.QD", "PLST of " + tag);
    writeBytes(f / "ATST.QD", "ATST of " + tag);
    writeBytes(f / "ERR_PLST.LOG", "old log");
    writeBytes(f / "zq_transfer", "old program");
  }
  std::string plst(int pos) { return readBytes(root / deviceFolderName(pos) / "PLST.QD"); }
  std::string atst(int pos) { return readBytes(root / deviceFolderName(pos) / "ATST.QD"); }
  bool rebuild(const TableSources& k) {
    melding.clear();
    return regenererEnhetKataloger(root, k, melding);
  }

  test::TempDir temp{"enhetsmapper-"};
  const fs::path root = temp.path();
  std::string melding;
  const std::set<std::string> templateFiles{"zq_transfer", "PLST.IF"};
};

TEST(DeviceFolderNames, PositionsAndTheNamesTheProgramMakes) {
  EXPECT_EQ(deviceFolderName(1), "ENHET_01");
  EXPECT_EQ(deviceFolderName(9), "ENHET_09");
  EXPECT_EQ(deviceFolderName(10), "ENHET_10");
  EXPECT_EQ(deviceFolderName(100), "ENHET_100");
  EXPECT_EQ(deviceFolderPosition("ENHET_01"), 1);
  EXPECT_EQ(deviceFolderPosition("ENHET_10"), 10);
  EXPECT_EQ(deviceFolderPosition("ENHET_100"), 100);
  for (const char* foreign : {"ENHET_5", "XENHET_5", "XENHET_05", "enhet_01", "ENHET_01x", "ENHET_",
                              "ENHET_010", "ENHET_00", "ENHET_backup", "TEMP"}) {
    EXPECT_EQ(deviceFolderPosition(foreign), 0) << foreign;
  }
  EXPECT_EQ(sourcesAfterNewDevice(3), (TableSources{1, 2, 0}));
  EXPECT_EQ(sourcesAfterDeletion(2, 2), (TableSources{1, 3}));
  EXPECT_EQ(sourcesAfterDeletion(2, 3), (TableSources{1, 2}));
  EXPECT_EQ(sourcesAfterDeletion(2, 1), (TableSources{2, 3}));
}

TEST_F(DeviceFolders, TheFirstDeviceGetsExactlyTheTemplate) {
  ASSERT_TRUE(rebuild(sourcesAfterNewDevice(1))) << melding;
  EXPECT_TRUE(melding.empty()) << melding;
  std::vector<std::string> entries;
  std::string err;
  ASSERT_TRUE(zip::listEntries(root / "ressurs/enhet.zip", entries, err));
  EXPECT_EQ(filesIn(root / "ENHET_01"), std::set<std::string>(entries.begin(), entries.end()));
  EXPECT_EQ(readBytes(root / "ENHET_01/zq_transfer"), "#!/bin/sh\nexit 0\n");
  EXPECT_EQ(fs::status(root / "ENHET_01/zq_transfer").permissions() & fs::perms::owner_exec,
            fs::perms::owner_exec);
  EXPECT_FALSE(fs::exists(root / "TEMP"));
}

TEST_F(DeviceFolders, AnAddedDeviceLeavesTheOthersTheirTablesAndAFreshTemplate) {
  for (int i = 1; i <= 3; ++i) device(i, "device " + std::to_string(i));
  ASSERT_TRUE(rebuild(sourcesAfterNewDevice(4))) << melding;
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(plst(i), "PLST of device " + std::to_string(i));
    EXPECT_EQ(atst(i), "ATST of device " + std::to_string(i));
    std::set<std::string> expected = templateFiles;
    expected.insert({"PLST.QD", "ATST.QD"});
    EXPECT_EQ(filesIn(root / deviceFolderName(i)), expected) << "the old log and program are gone";
    EXPECT_EQ(readBytes(root / deviceFolderName(i) / "zq_transfer"), "#!/bin/sh\nexit 0\n");
  }
  EXPECT_EQ(filesIn(root / "ENHET_04"), templateFiles);
  EXPECT_FALSE(fs::exists(root / "TEMP"));
}

TEST_F(DeviceFolders, DeletingTheMiddleDeviceMovesTheNextOneUpWithItsOwnTables) {
  for (int i = 1; i <= 3; ++i) device(i, "device " + std::to_string(i));
  ASSERT_TRUE(rebuild(sourcesAfterDeletion(2, 2))) << melding;
  EXPECT_EQ(plst(1), "PLST of device 1");
  EXPECT_EQ(plst(2), "PLST of device 3");
  EXPECT_EQ(atst(2), "ATST of device 3");
  EXPECT_FALSE(fs::exists(root / "ENHET_03"));
  // Deleting the last one drops its folder; the others keep theirs.
  ASSERT_TRUE(rebuild(sourcesAfterDeletion(1, 2))) << melding;
  EXPECT_EQ(plst(1), "PLST of device 1");
  EXPECT_FALSE(fs::exists(root / "ENHET_02"));
}

TEST_F(DeviceFolders, PositionsTenAndAHundred) {
  for (int i = 1; i <= 99; ++i) device(i, std::to_string(i));
  ASSERT_TRUE(rebuild(sourcesAfterNewDevice(100))) << melding;
  EXPECT_EQ(plst(9), "PLST of 9");
  EXPECT_EQ(plst(10), "PLST of 10");
  EXPECT_EQ(plst(99), "PLST of 99");
  EXPECT_EQ(filesIn(root / "ENHET_100"), templateFiles);
  // Deleting device 10 brings device 11 into ENHET_10 and device 100 into ENHET_99.
  ASSERT_TRUE(rebuild(sourcesAfterDeletion(99, 10))) << melding;
  EXPECT_EQ(plst(10), "PLST of 11");
  EXPECT_FALSE(fs::exists(root / "ENHET_99/PLST.QD")) << "device 100 had no tables yet";
  EXPECT_EQ(plst(98), "PLST of 99");
  EXPECT_FALSE(fs::exists(root / "ENHET_100"));
}

TEST_F(DeviceFolders, FoldersTheProgramDidNotMakeAreLeftAlone) {
  device(1, "one");
  for (const char* foreign : {"XENHET_5", "ENHET_5", "enhet_01", "ENHET_backup"}) {
    writeBytes(root / foreign / "PLST.QD", std::string("kept in ") + foreign);
  }
  ASSERT_TRUE(rebuild(sourcesAfterNewDevice(2))) << melding;
  for (const char* foreign : {"XENHET_5", "ENHET_5", "enhet_01", "ENHET_backup"}) {
    EXPECT_EQ(readBytes(root / foreign / "PLST.QD"), std::string("kept in ") + foreign);
    EXPECT_EQ(filesIn(root / foreign), std::set<std::string>{"PLST.QD"});
  }
  EXPECT_EQ(plst(1), "PLST of one");
}

// Every file below the device folders, with its bytes.
std::map<std::string, std::string> deviceFiles(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string rel = fs::relative(e.path(), root).string();
    if (rel.rfind("ENHET_", 0) == 0 && e.is_regular_file()) files[rel] = readBytes(e.path());
  }
  return files;
}

// A template archive that is damaged, refused by the zip reader, or missing
// stops the rebuild before anything is removed: every device folder stays
// as it was, and the message says why.
TEST_F(DeviceFolders, ADamagedRefusedOrMissingTemplateLeavesEveryFolderAsItWas) {
  const fs::path zip = root / "ressurs/enhet.zip";
  const auto python = [&](const std::string& entries, const std::string& after = "") {
    writeBytes(root / "mk.py", "import zipfile,sys,struct\nz=zipfile.ZipFile(sys.argv[1],'w')\n" + entries +
                                   "z.close()\n" + after);
    ASSERT_EQ(
        std::system(
            (std::string(KORVELL_PYTHON) + " " + (root / "mk.py").string() + " " + zip.string()).c_str()),
        0);
  };
  struct Case {
    const char* what;
    std::function<void()> make;
    const char* says;
  };
  const Case cases[] = {
      {"damaged",
       [&] {
         // Stored, not compressed: one changed byte of the program's content
         // leaves the archive readable but its checksum wrong.
         python("z.writestr('PLST.IF','$QUELLE')\nz.writestr('zq_transfer','#!/bin/sh\\nexit 0\\n')\n");
         std::string bytes = readBytes(zip);
         const auto at = bytes.find("exit 0");
         ASSERT_NE(at, std::string::npos);
         bytes[at + 5] = '1';
         writeBytes(zip, bytes);
       },
       "CRC"},
      {"refused", [&] { python("z.writestr('zq_transfer','x')\nz.writestr('../x','evil')\n"); }, "refused"},
      {"missing", [&] { fs::remove(zip); }, "enhet.zip"},
      // A gigabyte of zeros packs into one megabyte; copied into every
      // device folder it would fill the disk.
      {"a gigabyte of zeros",
       [&] {
         python(
             "z.writestr('zq_transfer','#!/bin/sh\\nexit 0\\n')\n"
             "e=zipfile.ZipInfo('PLST.IF')\n"
             "e.compress_type=zipfile.ZIP_DEFLATED\n"
             "with z.open(e,'w') as f:\n"
             "  b=bytes(1<<24)\n"
             "  for _ in range(64): f.write(b)\n");
       },
       "avvist: den pakker ut til mer enn 64 MB"},
      // A directory that says 1000 bytes for 80 MB of zeros: what is written
      // is counted too.
      {"understated sizes",
       [&] {
         python("z.writestr(zipfile.ZipInfo('PLST.IF'),bytes(80<<20),zipfile.ZIP_DEFLATED)\n",
                "d=bytearray(open(sys.argv[1],'rb').read())\n"
                "struct.pack_into('<I',d,d.find(b'PK\\x03\\x04')+22,1000)\n"
                "struct.pack_into('<I',d,d.find(b'PK\\x01\\x02')+24,1000)\n"
                "open(sys.argv[1],'wb').write(d)\n");
       },
       "PLST.IF: unpacks to more than 1000 bytes"},
      {"too many files", [&] { python("for i in range(1001): z.writestr('f%d'%i,'')\n"); }, "1001 entries"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.make();
    device(1, "one");
    device(2, "two");
    const auto before = deviceFiles(root);
    EXPECT_FALSE(rebuild(sourcesAfterDeletion(1, 1)));
    EXPECT_NE(melding.find(c.says), std::string::npos) << melding;
    EXPECT_NE(melding.find("Enhetsmappene er ikke endret"), std::string::npos) << melding;
    EXPECT_EQ(deviceFiles(root), before);
    EXPECT_FALSE(fs::exists(root / "x"));
    EXPECT_FALSE(fs::exists(root / "TEMP"));
  }
}

// Starts a copy of sleep under `program` in `cwd`; returns its pid.
pid_t startSleeper(const fs::path& program, const fs::path& cwd) {
  fs::create_directories(program.parent_path());
  fs::copy_file("/bin/sleep", program, fs::copy_options::overwrite_existing);
  // It runs until stopped, however slowly the checks beside it run.
  const std::string seconds =
      std::to_string(korvell::test::patience(std::chrono::milliseconds(300000)).count() / 1000);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(cwd.c_str()) != 0) ::_exit(127);
    ::execl(program.c_str(), program.filename().c_str(), seconds.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Until exec the child runs as this test program.
  std::error_code ec;
  EXPECT_TRUE(korvell::test::waitFor(
      [&] { return fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec) == program; },
      std::chrono::milliseconds(10000)))
      << program << " did not start";
  return pid;
}

void stop(pid_t pid) {
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

TEST_F(DeviceFolders, ARebuildIsRefusedWhileATransferProgramRunsInADeviceFolder) {
  for (int i = 1; i <= 3; ++i) device(i, "device " + std::to_string(i));
  const auto unchanged = [&] {
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(filesIn(root / deviceFolderName(i)).count("ERR_PLST.LOG"), 1u);
    EXPECT_FALSE(fs::exists(root / "TEMP"));
  };
  {
    // The folder's own program copy is running.
    const pid_t pid = startSleeper(root / "ENHET_02/zq_transfer", root / "ENHET_02");
    EXPECT_FALSE(rebuild(sourcesAfterDeletion(2, 1)));
    EXPECT_NE(melding.find("ENHET_02"), std::string::npos) << melding;
    EXPECT_EQ(runningTransfers(root), std::vector<std::string>{"ENHET_02"});
    unchanged();
    stop(pid);
  }
  {
    // A transfer program started from elsewhere works in the folder.
    const pid_t pid = startSleeper(root / "bin/zq_transfer", root / "ENHET_03");
    EXPECT_FALSE(rebuild(sourcesAfterNewDevice(4)));
    EXPECT_NE(melding.find("ENHET_03"), std::string::npos) << melding;
    unchanged();
    stop(pid);
  }
  {
    // Any other program merely standing in a folder does not block it.
    const pid_t pid = startSleeper(root / "bin/sleeper", root / "ENHET_01");
    EXPECT_TRUE(runningTransfers(root).empty());
    stop(pid);
  }
  ASSERT_TRUE(rebuild(sourcesAfterNewDevice(4))) << melding;
}

TEST_F(DeviceFolders, TempLeftFromAnInterruptedRebuildStopsTheNextOneAndIsKept) {
  device(1, "one");
  writeBytes(root / "TEMP/ENHET_02/PLST.QD", "rescued table");
  EXPECT_FALSE(rebuild(sourcesAfterNewDevice(2)));
  EXPECT_NE(melding.find("TEMP"), std::string::npos) << melding;
  EXPECT_EQ(readBytes(root / "TEMP/ENHET_02/PLST.QD"), "rescued table");
  EXPECT_FALSE(fs::exists(root / "ENHET_02"));
}

}  // namespace
}  // namespace korvell::korapp
