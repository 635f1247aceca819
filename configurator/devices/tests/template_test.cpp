// The installed template: korsetup writes ressurs/enhet.zip from the built
// programs, an outside unzip lists exactly what a device folder holds, and a
// folder rebuilt from it can start its transfer program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <sstream>

#include "enhetsmapper.h"
#include "support/files.h"

namespace korvell::korapp {
namespace {

std::set<std::string> lines(const std::string& text) {
  std::set<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) {
    if (!l.empty()) out.insert(l);
  }
  return out;
}

std::set<std::string> filesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

TEST(DeviceTemplate, KorsetupWritesTheArchiveOfWhatADeviceFolderHolds) {
  test::TempDir root{"enhetmal-"};
  const std::string setup = std::string("KORVELL_ROOT=") + root.path().string() + " " + KORSETUP_PROGRAM +
                            " --programs " + KORVELL_BINARY_DIR + " --programs " + KORVELL_SOURCE_DIR +
                            "/tools/zqascii/install --device 'Vekt 1|127.0.0.1|ZQ' > /dev/null";
  ASSERT_EQ(std::system(setup.c_str()), 0);
  const fs::path program = root.path() / "C/Programfiler/Korvell/KorApp";
  const fs::path archive = program / "ressurs/enhet.zip";
  ASSERT_EQ(
      std::system(("unzip -Z1 " + archive.string() + " > " + (root.path() / "listing").string()).c_str()), 0);
  const std::set<std::string> listed = lines(test::readBytes(root.path() / "listing"));
  EXPECT_EQ(listed,
            (std::set<std::string>{"zq_transfer", "qdcwin", "qd_zap", "zqascii", "PLST.IF", "ATST.IF"}));
  EXPECT_EQ(listed, filesIn(program / "ENHET_01"));

  // A second device's folder, rebuilt from the archive, holds the same and
  // its transfer program starts (without arguments it shows its usage).
  std::string melding;
  ASSERT_TRUE(regenererEnhetKataloger(program, sourcesAfterNewDevice(2), melding)) << melding;
  EXPECT_TRUE(melding.empty()) << melding;
  EXPECT_EQ(filesIn(program / "ENHET_02"), listed);
  EXPECT_EQ(filesIn(program / "ENHET_01"), listed);
  const int rc = std::system(((program / "ENHET_02/qd_zap").string() + " > /dev/null 2>&1").c_str());
  EXPECT_EQ(WEXITSTATUS(rc), 1) << "qd_zap without its argument ends with 1 after its usage";
}

}  // namespace
}  // namespace korvell::korapp
