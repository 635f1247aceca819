// korapp writes the device rows that korcom reads: a device added here has
// the same position, and so the same folder ENHET_nn, in korcom's reading of
// the same database.
#include <gtest/gtest.h>

#include "KorAppDb.h"
#include "database.h"
#include "runstate.h"
#include "schema.h"
#include "support/files.h"

namespace korvell::korapp {
namespace {

TEST(KorappAndKorcom, DevicesAddedHereHaveTheSamePositionsAndFoldersInKorcom) {
  test::TempDir dir;
  KorAppData d;
  d.programFolder = dir.path();
  ASSERT_TRUE(db::setupProgramFolder(d.programFolder));
  ASSERT_TRUE(nyEnhet_ADO(d, {"Kjøtt", "10.0.0.1", "ZQ", "1", "0", "0", "1"}));
  ASSERT_TRUE(nyEnhet_ADO(d, {"Etikett", "10.0.0.2", "PV", "1", "0", "0", "2"}));
  ASSERT_TRUE(nyEnhet_ADO(d, {"Fisk", "10.0.0.3", "ZQ", "0", "0", "1", "3"}));
  ASSERT_TRUE(settEnhetNy_ADO(d));
  // A device deleted in between leaves a gap in the keys but not in the positions.
  ASSERT_TRUE(lastEnheter_ADO(d, true));
  ASSERT_EQ(slettEnhet_ADO(d, d.g_Enheter[1]), DeviceWrite::Done);
  ASSERT_TRUE(nyEnhet_ADO(d, {"Deli", "10.0.0.4", "ZQ", "1", "0", "0", "4"}));
  ASSERT_TRUE(lastEnheter_ADO(d, true));
  ASSERT_EQ(d.g_AntEnheter, 3);

  korcom::DriverState k;
  k.core.programFolder = d.programFolder;
  korcom::lesEnheter_ADO(k.core);
  ASSERT_EQ(k.core.deviceCount, 3);
  korcom::lesGlobaleInstillinger_ADO(k.core);
  EXPECT_TRUE(k.core.globals.EnhetNy);
  for (int i = 0; i < 3; ++i) {
    const auto& mine = d.g_Enheter[static_cast<std::size_t>(i)];
    const auto& theirs = k.core.devices[static_cast<std::size_t>(i)];
    EXPECT_EQ(theirs[0], mine[kEnhetsID]) << "position " << i + 1;
    EXPECT_EQ(theirs[2], mine[kEnhetsNavn]);
    EXPECT_EQ(theirs[4], mine[kEnhetsIP]);
    const auto folder = korcom::deviceFolder(k, i + 1);
    EXPECT_EQ(folder, d.programFolder / ("ENHET_0" + std::to_string(i + 1)));
  }
  EXPECT_EQ(d.g_Enheter[2][kEnhetsNavn], "Deli");
}

}  // namespace
}  // namespace korvell::korapp
