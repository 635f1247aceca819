// The whole chain with ESS on when a scale joins: added (or switched on in
// korapp) before a run that does not reach it, it still gets every article
// from the first run that does.
#include <gtest/gtest.h>

#include "KorAppDb.h"
#include "chain_support.h"
#include "devicechange.h"

namespace {

using namespace testing_korcom;
namespace korapp = korvell::korapp;

class NewDevice : public Chain {
 protected:
  // A run of korcom on the same delivery of six articles with both simulated
  // scales listening; what the delivery holds.
  std::map<std::string, Expected> deliver() {
    startScales();
    const fs::path input = delivery(6, 0);
    auto want = readDelivery(input);
    EXPECT_EQ(korcom(input), 0);
    return want;
  }
  // The new-device and failure flags, as "00".
  std::string flags() { return sqlGlobinst("SELECT EnhetNy||ESSdisable FROM tblGlobaleInstillinger;"); }
  // The last run brought every article to both scales and asked for no
  // further send of everything.
  void expectEverythingAtBoth(const std::map<std::string, Expected>& want) {
    expectReceived(3, want);
    expectReceived(2, want);
    EXPECT_EQ(readFile(answer()).find("result="), std::string::npos) << readFile(answer());
    EXPECT_EQ(flags(), "00");
  }
};

// korapp's state on this installation, its device list loaded.
korapp::KorAppData korappOn(const fs::path& folder) {
  korapp::KorAppData d;
  d.programFolder = folder;
  EXPECT_TRUE(korapp::lastEnheter_ADO(d, true)) << d.dbFeil;
  return d;
}

// A scale added switched off takes no part in the next run; switched on in
// korapp after it, the following run sends it every article, also those
// that did not change.
TEST_F(NewDevice, AScaleAddedSwitchedOffGetsEveryArticleOnceSwitchedOn) {
  // Both scales were added by the installation (the new-device flag is
  // set); the second one switched off before any run.
  sqlKorCom("UPDATE tblEnheter SET EnhetAktiv=0 WHERE EnhetsNavn='Vekt 2';");
  const auto want = deliver();
  expectReceived(2, want);
  EXPECT_FALSE(fs::exists(root / "received3.json"));
  EXPECT_EQ(flags(), "00");

  korapp::KorAppData d = korappOn(folder());
  ASSERT_EQ(d.g_AntEnheter, 2);
  const korapp::DeviceEntry vekt2 = d.g_Enheter[1];
  ASSERT_EQ(vekt2[korapp::kEnhetsNavn], "Vekt 2");
  const korapp::DeviceValues on = {
      vekt2[korapp::kEnhetsNavn], vekt2[korapp::kEnhetsIP], vekt2[korapp::kEnhetsType], "1", "0", "0",
      vekt2[korapp::kEnhetIdent]};
  ASSERT_EQ(korapp::oppdaterEnhet_ADO(d, vekt2, on), korapp::DeviceWrite::Done) << d.dbFeil;

  deliver();
  expectEverythingAtBoth(want);
}

// A device added in korapp, then a delivery the driver cannot read: that run
// ends before any transfer, and the next good delivery brings the new scale
// every article.
TEST_F(NewDevice, ADeviceAddedBeforeAnUnreadableDeliveryGetsEveryArticleFromTheNextOne) {
  // An installation of one scale that has had its delivery.
  sqlKorCom("DELETE FROM tblEnheter WHERE EnhetsNavn='Vekt 2';");
  const auto want = deliver();
  expectReceived(2, want);
  EXPECT_EQ(flags(), "00");

  korapp::KorAppData d = korappOn(folder());
  const korapp::DeviceChange added = korapp::addDevice(d, {"Vekt 2", net + ".3", "ZQ", "1", "0", "0", "2"});
  ASSERT_EQ(added.outcome, korapp::DeviceWrite::Done) << added.melding;
  ASSERT_EQ(added.melding, "");

  fs::remove(answer());
  const fs::path broken = delivery(6, 0);
  writeFile(broken, "<?xml version=\"1.0\"?>\n<ikke ferdig");
  korcom(broken);
  EXPECT_FALSE(fs::exists(answer()));
  EXPECT_EQ(flags(), "01");

  deliver();
  expectEverythingAtBoth(want);
}

}  // namespace
