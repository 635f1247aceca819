// The whole chain, ESS on, where the driver promises a send of every
// article: a scale switched on gets every stored article, also from a store
// that sends only its changes; an article deleted while a scale was switched
// off leaves that scale once it is switched on; a setting every article's
// lines carry, changed, reaches every article on the scales, also when it is
// changed back after a send that missed a scale; a scale switched on while
// it is down gets every article from the first run that reaches it.
#include <gtest/gtest.h>

#include <set>

#include "KorAppDb.h"
#include "KorAppState.h"
#include "chain_support.h"
#include "devicechange.h"
#include "instillinger.h"

namespace {

using namespace testing_korcom;
namespace korapp = korvell::korapp;

class EveryArticle : public Chain {
 protected:
  // What each simulated scale holds (by its address's last number): its
  // article records by PLU, as the records it received over the runs leave
  // them; a deletion takes the article away.
  std::map<int, std::map<std::string, QJsonObject>> held;
  // Each article's last delivered state, as the store's table keeps it.
  std::map<std::string, Expected> store;

  // Vekt 3 at net.4, added as korapp adds a device.
  void addThirdScale(bool active) {
    korapp::KorAppData d = korappData();
    const korapp::DeviceChange added =
        korapp::addDevice(d, {"Vekt 3", net + ".4", "ZQ", active ? "1" : "0", "0", "0", "3"});
    ASSERT_EQ(added.outcome, korapp::DeviceWrite::Done) << added.melding;
  }
  // Switches a device on or off in korapp's device window.
  void switchScale(const std::string& name, bool on) {
    korapp::KorAppData d = korappData();
    for (int i = 0; i < d.g_AntEnheter; ++i) {
      const korapp::DeviceEntry e = d.g_Enheter[static_cast<std::size_t>(i)];
      if (e[korapp::kEnhetsNavn] != name) continue;
      const korapp::DeviceValues v = {
          e[korapp::kEnhetsNavn], e[korapp::kEnhetsIP], e[korapp::kEnhetsType], on ? "1" : "0", "0", "0",
          e[korapp::kEnhetIdent]};
      ASSERT_EQ(korapp::oppdaterEnhet_ADO(d, e, v), korapp::DeviceWrite::Done) << d.dbFeil;
      return;
    }
    FAIL() << "no device " << name;
  }
  korapp::KorAppData korappData() {
    korapp::KorAppData d;
    d.programFolder = folder();
    EXPECT_TRUE(korapp::lastEnheter_ADO(d, true)) << d.dbFeil;
    return d;
  }

  // The store takes the delivery `input` but for the articles `refused`,
  // which it keeps as they were.
  void storeTakes(const fs::path& input, const std::set<std::string>& refused = {}) {
    const std::string xml = readFile(input);
    for (const auto& [plu, e] : readDelivery(input)) {
      if (refused.count(plu)) continue;
      if (commandType(xml, plu) == "DELETE") {
        store.erase(plu);
      } else {
        store[plu] = e;
      }
    }
  }
  // Runs korcom on `input` with the scales `up` listening (each started
  // afresh), then takes what each received into what it holds. Unless
  // `taken`, the store takes the whole delivery.
  void runOn(const fs::path& input, const std::set<int>& up, bool taken = false) {
    for (int n : {2, 3, 4}) {
      if (up.count(n)) {
        startSim(n);
      } else {
        stopSim(n);
        fs::remove(root / ("received" + std::to_string(n) + ".json"));
      }
    }
    if (!taken) storeTakes(input);
    korcom(input);
    for (int n : up) {
      for (const auto& v : received(n)["PLST  "].toArray()) {
        const QJsonObject r = v.toObject();
        const std::string plu = r["PNUM"].toString().toStdString();
        if (r["STAT"].toString() == "1") {
          held[n].erase(plu);
        } else {
          held[n][plu] = r;
        }
      }
    }
  }
  static std::string commandType(const std::string& xml, const std::string& plu) {
    const auto at = xml.rfind("<documentCommandHeader type=\"", xml.find("<norPLU>" + plu + "</norPLU>"));
    const auto from = xml.find('"', at) + 1;
    return xml.substr(from, xml.find('"', from) - from);
  }
  // The delivery of a store that sends only its changes: the articles
  // `plus` of the standard delivery of `n` (each at its place in it).
  fs::path changesOnly(long long n, const std::set<std::string>& plus) {
    const fs::path input = delivery(n, 0);
    std::string xml = readFile(input);
    const std::string open = "<command>", close = "</command>";
    for (auto from = xml.find(open); from != std::string::npos;) {
      const auto to = xml.find(close, from) + close.size();
      const auto at = xml.find("<norPLU>", from) + 8;
      if (plus.count(xml.substr(at, xml.find('<', at) - at))) {
        from = xml.find(open, to);
      } else {
        xml.erase(from, to - from);
        from = xml.find(open, from);
      }
    }
    writeFile(input, xml);
    return input;
  }

  // A run on the delivery of a store that sends only its changes: the price
  // of `plu` (of the standard delivery of `n`) changed, the scales `up`
  // listening.
  void runOnChange(long long n, const std::string& plu, const std::string& price, const std::set<int>& up) {
    const fs::path input = changesOnly(n, {plu});
    setPrice(input, plu, price);
    runOn(input, up);
  }

  // The scale at net.n holds each article of the store at its last
  // delivered state, and nothing else.
  void expectHoldsTheStore(int n) {
    SCOPED_TRACE("scale " + net + "." + std::to_string(n));
    std::set<std::string> got, want;
    for (const auto& [plu, r] : held[n]) got.insert(plu);
    for (const auto& [plu, e] : store) want.insert(plu);
    EXPECT_EQ(got, want);
    for (const auto& [plu, e] : store) {
      if (!held[n].count(plu)) continue;
      EXPECT_EQ(held[n][plu]["GPR1"].toString().toLongLong(), e.price) << plu;
    }
  }
  // Saves the article font (EnhetFontArtikkelZQ) through korapp's settings
  // form's own save; returns the font it replaced.
  std::string saveArticleFont(const std::string& font) {
    korapp::KorAppState state;
    state.data.programFolder = folder();
    korapp::KorcomIni ini;
    korapp::loadSettings(state, ini);
    korapp::SettingsValues v;
    for (int i = 0; i < korapp::kFontSettings; ++i)
      v.fonts[static_cast<std::size_t>(i)] = state.data.instillinger.*korapp::kFontSetting[i].value;
    EXPECT_EQ(std::string(korapp::kFontSetting[1].name), "EnhetFontArtikkelZQ");
    const std::string before = v.fonts[1];
    v.fonts[1] = font;
    v.maksTekstlengde = std::to_string(state.data.instillinger.EnhetMaxTegnEtikett);
    v.ini = ini;
    korapp::ChangedStores endret;
    endret.font = true;
    EXPECT_FALSE(korapp::saveSettings(state, v, endret));
    EXPECT_FALSE(endret.font);
    return before;
  }
  // Every article the scale at net.n holds begins its label text with `font`.
  void expectFont(int n, const std::string& font) {
    for (const auto& [plu, r] : held[n]) {
      const std::string plte = r["PLTE"].toString().toStdString();
      EXPECT_EQ(plte.rfind(font, 0), 0u) << n << " " << plu << " " << plte;
    }
  }
  // The last run sent the scale at net.n `count` article records.
  void expectSent(int n, qsizetype count) {
    EXPECT_EQ(received(n)["PLST  "].toArray().size(), count)
        << readFile(root / ("received" + std::to_string(n) + ".json"));
  }
  // The answer names no article for any scale.
  void expectNothingNamed() { EXPECT_EQ(results(), std::vector<std::string>{}) << readFile(answer()); }
};

// A store that sends only its changes: a third scale switched on after the
// first run gets every stored article from the next run, which delivers one
// changed article; the other scales end as the store too.
TEST_F(EveryArticle, AScaleSwitchedOnGetsEveryStoredArticleFromAStoreThatSendsItsChanges) {
  addThirdScale(false);
  runOn(delivery(8, 0), {2, 3});
  expectHoldsTheStore(2);
  expectNothingNamed();

  switchScale("Vekt 3", true);
  runOnChange(8, "1003", "55.50", {2, 3, 4});
  ASSERT_EQ(store.size(), 8u);
  for (int n : {2, 3, 4}) expectHoldsTheStore(n);
  expectNothingNamed();
  EXPECT_EQ(sqlGlobinst("SELECT EnhetNy||ESSdisable FROM tblGlobaleInstillinger;"), "00");

  // That send done, the next change goes alone.
  runOnChange(8, "1006", "66.60", {2, 3, 4});
  expectSent(4, 1);
  for (int n : {2, 3, 4}) expectHoldsTheStore(n);
}

// A store that sends its whole range: an article the import refuses in the
// run that switches the scale on reaches the new scale at its stored state,
// named as refused; sent again at that state, it stays there.
TEST_F(EveryArticle, AnArticleRefusedInTheSwitchOnRunReachesTheNewScaleAtItsStoredState) {
  addThirdScale(false);
  runOn(delivery(8, 0), {2, 3});

  switchScale("Vekt 3", true);
  fs::path input = delivery(8, 0);
  storeTakes(input, {"1005"});
  setPrice(input, "1005", "1234567890123456789012345");
  runOn(input, {2, 3, 4}, true);
  for (int n : {2, 3, 4}) expectHoldsTheStore(n);
  EXPECT_NE(readFile(answer()).find("PLU 1005 er avvist: tradeItemPrice"), std::string::npos)
      << readFile(answer());

  // Nothing changed, nothing goes; every scale keeps it.
  runOn(delivery(8, 0), {2, 3, 4});
  for (int n : {2, 3, 4}) expectHoldsTheStore(n);
  EXPECT_EQ(answeredMachines(answer()),
            (std::map<std::string, std::vector<std::string>>{{"ESSMELDING", {"ESS 0"}}}))
      << readFile(answer());
}

// An article deleted while a scale was switched off (1002, Vekt 3), and one
// deleted while a scale was down and then switched off (1004, Vekt 2): once
// switched on, each scale's send of every article takes them away, names
// nothing, and leaves an article the store gave again (1002) on every scale.
TEST_F(EveryArticle, AnArticleDeletedWhileAScaleWasSwitchedOffLeavesItOnceSwitchedOn) {
  addThirdScale(true);
  runOn(delivery(8, 0), {2, 3, 4});
  for (int n : {2, 3, 4}) expectHoldsTheStore(n);

  switchScale("Vekt 3", false);
  fs::path input = changesOnly(8, {"1002"});
  {
    std::string xml = readFile(input);
    setType(xml, "1002", "DELETE");
    writeFile(input, xml);
  }
  runOn(input, {2, 3});
  expectNothingNamed();

  // Vekt 2 is down for the deletion of 1004; then staff switch it off.
  input = changesOnly(8, {"1004"});
  {
    std::string xml = readFile(input);
    setType(xml, "1004", "DELETE");
    writeFile(input, xml);
  }
  runOn(input, {2});
  EXPECT_EQ(sqlGlobinst("SELECT ESSdisable FROM tblGlobaleInstillinger;"), "1");
  switchScale("Vekt 2", false);
  runOnChange(8, "1001", "11.10", {2});
  expectHoldsTheStore(2);
  EXPECT_EQ(sqlKorCom("SELECT count(*) FROM tblArtikkelMaster WHERE ArtikkelPLU IN ('1002','1004');"), "0");

  // Both switched on again; the store gives 1002 again and changes 1003.
  switchScale("Vekt 2", true);
  switchScale("Vekt 3", true);
  input = changesOnly(8, {"1002", "1003"});
  setPrice(input, "1003", "33.30");
  runOn(input, {2, 3, 4});
  for (int n : {2, 3, 4}) expectHoldsTheStore(n);
  expectNothingNamed();
  EXPECT_EQ(sqlGlobinst("SELECT ESSdisable FROM tblGlobaleInstillinger;"), "0");
}

// The article font changed through korapp's own save, and nesteetiketttxt
// changed in korcom.ini by hand: each time the next run, which delivers one
// changed article, sends every article with it.
TEST_F(EveryArticle, AChangedSettingEveryArticleCarriesReachesEveryArticle) {
  runOn(delivery(6, 0), {2, 3});
  for (int n : {2, 3}) expectHoldsTheStore(n);

  ASSERT_EQ(saveArticleFont("^10;"), "^02;");
  runOnChange(6, "1002", "22.20", {2, 3});
  for (int n : {2, 3}) {
    expectHoldsTheStore(n);
    expectFont(n, "^10;");
  }
  expectNothingNamed();

  setIniKey(folder(), "nesteetiketttxt", "Se neste etikett");
  runOnChange(6, "1004", "44.40", {2, 3});
  for (int n : {2, 3}) {
    expectSent(n, 6);
    expectHoldsTheStore(n);
  }
  expectNothingNamed();
}

// The article font changed, a send of every article that misses Vekt 2, the
// font changed back: the values equal those of the last complete send again,
// yet Vekt 1, which the missed send reached, must not keep the changed font.
// Every run sends every article until one reaches both scales; from then on
// a change goes alone.
TEST_F(EveryArticle, ASettingChangedBackAfterASendThatMissedAScaleReachesEveryArticle) {
  runOn(delivery(6, 0), {2, 3});
  ASSERT_EQ(saveArticleFont("^10;"), "^02;");
  runOnChange(6, "1002", "22.20", {2});
  expectSent(2, 6);
  expectFont(2, "^10;");
  EXPECT_EQ(sqlGlobinst("SELECT ESSdisable FROM tblGlobaleInstillinger;"), "1");

  ASSERT_EQ(saveArticleFont("^02;"), "^10;");
  runOnChange(6, "1004", "44.40", {2});
  expectSent(2, 6);
  expectHoldsTheStore(2);
  expectFont(2, "^02;");

  runOnChange(6, "1005", "55.50", {2, 3});
  for (int n : {2, 3}) {
    expectSent(n, 6);
    expectHoldsTheStore(n);
    expectFont(n, "^02;");
  }
  expectNothingNamed();

  runOnChange(6, "1001", "11.10", {2, 3});
  for (int n : {2, 3}) {
    expectSent(n, 1);
    expectHoldsTheStore(n);
  }
}

// Vekt 3 switched on while it is down, then runs of a store that sends only
// its changes: each run that misses it sends every article to the other
// scales, and the first that reaches it brings it every stored article;
// the run after sends only its change.
TEST_F(EveryArticle, AScaleSwitchedOnWhileDownGetsEveryArticleFromTheRunThatReachesIt) {
  addThirdScale(false);
  runOn(delivery(8, 0), {2, 3});
  switchScale("Vekt 3", true);

  const std::pair<const char*, const char*> missed[] = {{"1003", "33.30"}, {"1005", "55.50"}};
  for (const auto& [plu, price] : missed) {
    SCOPED_TRACE(plu);
    runOnChange(8, plu, price, {2, 3});
    for (int n : {2, 3}) {
      expectSent(n, 8);
      expectHoldsTheStore(n);
    }
    EXPECT_EQ(sqlGlobinst("SELECT ESSdisable FROM tblGlobaleInstillinger;"), "1");
  }

  runOnChange(8, "1006", "66.60", {2, 3, 4});
  expectSent(4, 8);
  for (int n : {2, 3, 4}) expectHoldsTheStore(n);
  expectNothingNamed();
  EXPECT_EQ(sqlGlobinst("SELECT EnhetNy||ESSdisable FROM tblGlobaleInstillinger;"), "00");

  runOnChange(8, "1001", "11.10", {2, 3, 4});
  for (int n : {2, 3, 4}) {
    expectSent(n, 1);
    expectHoldsTheStore(n);
  }
}

}  // namespace
