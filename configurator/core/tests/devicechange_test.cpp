// A device added or deleted by a program that is killed at any step: after
// the repair a restarted program makes, the change is whole or absent, the
// folders match the stored list, and the next change works.
#include "devicechange.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>

#include "enhetsmapper.h"
#include "korcomini.h"
#include "schema.h"
#include "support/files.h"
#include "ziparchive.h"

namespace korvell::korapp {
namespace {

using test::readBytes;
using test::writeBytes;

// What a program folder holds as far as devices go: the stored names, and
// per device folder the table it keeps ("-" for none) and whether it has
// the template's program.
struct Snapshot {
  std::vector<std::string> names;
  std::map<std::string, std::string> folders;
  bool temp = false;
  bool operator==(const Snapshot&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Snapshot& s) {
  for (const auto& n : s.names) o << n << ' ';
  for (const auto& [f, t] : s.folders) o << '[' << f << ':' << t << ']';
  return o << (s.temp ? " TEMP" : "");
}

class DeviceChanges : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(db::setupProgramFolder(pristine));
    writeBytes(pristine / "src/zq_transfer", "#!/bin/sh\nexit 0\n");
    std::string err;
    ASSERT_TRUE(
        zip::pack(pristine / "ressurs/enhet.zip", {{"zq_transfer", pristine / "src/zq_transfer"}}, err))
        << err;
    d.programFolder = pristine;
    for (const char* n : {"A", "B", "C"})
      ASSERT_TRUE(nyEnhet_ADO(d, {n, "10.0.0.1", "ZQ", "1", "0", "0", "1"}));
    ASSERT_TRUE(regenererEnhetKataloger(pristine, sourcesAfterNewDevice(3), err)) << err;
    for (int i = 1; i <= 3; ++i)
      writeBytes(pristine / deviceFolderName(i) / "PLST.QD", std::string(1, char('A' + i - 1)));
    makeFolder();
  }

  // Three devices A, B and C with their folders and tables.
  void makeFolder() {
    fs::remove_all(root);
    fs::copy(pristine, root, fs::copy_options::recursive);
    d = KorAppData{};
    d.programFolder = root;
  }

  Snapshot snapshot() {
    Snapshot s;
    for (const DeviceEntry& r : lesEnheter_ADO(d).value_or(std::vector<DeviceEntry>{}))
      s.names.push_back(r[kEnhetsNavn]);
    for (const std::string& f : listUndermapper(root)) {
      if (!deviceFolderPosition(f)) continue;
      const bool table = fs::exists(root / f / "PLST.QD");
      s.folders[f] = (table ? readBytes(root / f / "PLST.QD") : "-") +
                     (fs::exists(root / f / "zq_transfer") ? "" : " without template");
    }
    s.temp = fs::exists(root / "TEMP");
    return s;
  }

  test::TempDir dir{"devicechange-"};
  const fs::path pristine = dir.path() / "pristine";
  const fs::path root = dir.path() / "KorApp";
  KorAppData d;
};

TEST_F(DeviceChanges, KilledAtAnyStepAnAddOrADeletionIsWholeOrAbsentAfterTheRepair) {
  const Snapshot before{{"A", "B", "C"}, {{"ENHET_01", "A"}, {"ENHET_02", "B"}, {"ENHET_03", "C"}}};
  const struct {
    const char* what;
    std::function<void(KorAppData&, const std::function<void()>&)> change;
    Snapshot after;
  } changes[] = {
      {"add",
       [](KorAppData& c, const std::function<void()>& pump) {
         addDevice(c, {"E", "10.0.0.5", "ZQ", "1", "0", "0", "5"}, pump);
       },
       {{"A", "B", "C", "E"}, {{"ENHET_01", "A"}, {"ENHET_02", "B"}, {"ENHET_03", "C"}, {"ENHET_04", "-"}}}},
      {"delete the second",
       [](KorAppData& c, const std::function<void()>& pump) {
         deleteDevice(c, lesEnheter_ADO(c).value()[1], pump);
       },
       {{"A", "C"}, {{"ENHET_01", "A"}, {"ENHET_02", "C"}}}},
  };
  for (const auto& change : changes) {
    bool killed = true;
    int seen = 0;
    for (int step = 1; killed; ++step) {
      SCOPED_TRACE(std::string(change.what) + ", killed at step " + std::to_string(step));
      makeFolder();
      ASSERT_EQ(snapshot(), before);
      const pid_t pid = ::fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        KorAppData c;
        c.programFolder = root;
        int calls = 0;
        change.change(c, [&] {
          if (++calls == step) ::raise(SIGKILL);
        });
        ::_exit(0);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
      ASSERT_TRUE(killed || (WIFEXITED(status) && WEXITSTATUS(status) == 0));

      // The restarted program mends the folder.
      std::string melding;
      EXPECT_TRUE(repairProgramFolder(d, melding)) << melding;
      const Snapshot now = snapshot();
      if (killed) {
        EXPECT_TRUE(now == before || now == change.after) << now;
        seen |= now == before ? 1 : now == change.after ? 2 : 0;
      } else {
        EXPECT_EQ(now, change.after);
      }
      EXPECT_FALSE(now.temp);
      if (step == 1) {
        // Killed as TEMP appeared: the next add is not refused.
        const DeviceChange next = addDevice(d, {"F", "10.0.0.6", "ZQ", "1", "0", "0", "6"});
        EXPECT_EQ(next.outcome, DeviceWrite::Done) << next.melding;
        EXPECT_EQ(snapshot().folders.size(), now.names.size() + 1);
      }
    }
    EXPECT_EQ(seen, 3) << change.what << ": kills before and after the change was stored";
  }
}

// What the rebuild before this one left when killed after the row was
// stored: no folder for the new device, and a TEMP without a note holding
// its staged folder or nothing. The repair gives the device its folder
// (with the tables TEMP kept) and removes TEMP; the next add is not refused.
TEST_F(DeviceChanges, ATempWithoutANoteGivesEveryStoredDeviceItsFolder) {
  ASSERT_TRUE(nyEnhet_ADO(d, {"D", "10.0.0.4", "ZQ", "1", "0", "0", "4"}));
  writeBytes(root / "TEMP/ENHET_03/PLST.QD", "C kept");
  fs::remove_all(root / "ENHET_03");
  std::string melding;
  ASSERT_TRUE(repairProgramFolder(d, melding)) << melding;
  EXPECT_EQ(snapshot(),
            (Snapshot{{"A", "B", "C", "D"},
                      {{"ENHET_01", "A"}, {"ENHET_02", "B"}, {"ENHET_03", "C kept"}, {"ENHET_04", "-"}}}));
  EXPECT_EQ(addDevice(d, {"E", "10.0.0.5", "ZQ", "1", "0", "0", "5"}).outcome, DeviceWrite::Done);
}

TEST_F(DeviceChanges, ASettingsSaveKilledMidwayLeavesNothingBehindTheRepair) {
  writeBytes(root / "korcom.ini", "[initial]\r\n");
  // A save whose process is gone, and one under way in a running process.
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);
  const fs::path left = root / ("korcom.ini.tmp" + std::to_string(gone));
  const fs::path running = root / ("korcom.ini.tmp" + std::to_string(::getpid()));
  writeBytes(left, "[initial]\r\nhalf");
  writeBytes(running, "[initial]\r\n");
  writeBytes(root / "korcom.ini.tmpx", "not a save");
  std::string melding;
  ASSERT_TRUE(repairProgramFolder(d, melding)) << melding;
  EXPECT_FALSE(fs::exists(left));
  EXPECT_TRUE(fs::exists(running));
  EXPECT_TRUE(fs::exists(root / "korcom.ini.tmpx"));
  EXPECT_EQ(readBytes(root / "korcom.ini"), "[initial]\r\n");
}

}  // namespace
}  // namespace korvell::korapp
