// The settings form's decisions without its widgets: the lists it shows and
// its save over a real program folder.
#include "instillinger.h"

#include "KorAppDb.h"
#include "schema.h"
#include "support/forms.h"

namespace korvell::korapp {
namespace {

namespace fs = std::filesystem;

const FontSetting& setting(const char* name) {
  for (const FontSetting& f : kFontSetting) {
    if (std::string(f.name) == name) return f;
  }
  throw std::logic_error(name);
}

TEST(SettingsChoices, StoredCodesAndTypesSelectTheirItems) {
  const struct {
    const char* setting;
    const char* stored;
    int index;
    std::size_t items;
  } fonts[] = {{"EnhetFontDeklarasjonZQ", "^01;", 0, 7}, {"EnhetFontDatoZQ", "^02;", 1, 8},
               {"EnhetFontHeaderZQ", "^02;", 7, 8},      {"EnhetFontArtikkelPV", "^51;", 3, 8},
               {"EnhetFontArtikkelPV", "^05;", 8, 9},    {"EnhetFontFooterPV", "", -1, 8}};
  for (const auto& c : fonts) {
    const FontChoice choice = fontChoice(setting(c.setting), c.stored);
    EXPECT_EQ(choice.index, c.index) << c.setting << " " << c.stored;
    EXPECT_EQ(choice.items.size(), c.items) << c.setting << " " << c.stored;
    if (c.index >= 0) {
      EXPECT_EQ(choice.items[std::size_t(c.index)], c.stored);
    }
  }
  const std::pair<const char*, int> types[] = {{"1", 0},  {"3", 2}, {"4", 3}, {"0", -1},
                                               {"5", -1}, {"", -1}, {"x", -1}};
  for (const auto& [type, index] : types) EXPECT_EQ(textTypeIndex(type), index) << type;
  EXPECT_EQ(textTypeValue(-1), "0");
  EXPECT_EQ(textTypeValue(3), "4");
}

// korcom.ini cannot be replaced (a folder stands in its place): the error is
// shown, its flag stays for the next try, and the other stores are saved.
TEST(SettingsSave, AStoreThatFailsKeepsItsFlagWhileTheOthersAreSaved) {
  testing::TempProgramRoot root;
  testing::MessageRecorder messages;
  KorAppState state;
  state.data.programFolder = root.path().toStdString();
  state.messages = {messages.visMelding(), messages.visFeilmelding(), messages.visSporsmal()};
  ASSERT_TRUE(db::setupProgramFolder(state.data.programFolder));
  fs::create_directory(state.data.programFolder / "korcom.ini");

  SettingsValues v;
  v.maksTekstlengde = " 120 ";
  v.ini.serverport = "2500";
  v.ini.outputtype = "txt";
  v.tekster[2] = {"Tint", "3"};
  ChangedStores endret{true, true, true};
  saveSettings(state, v, endret);
  ASSERT_EQ(messages.errors.size(), 1u);
  EXPECT_EQ(messages.errors[0].number, kErrFileAccess);
  EXPECT_FALSE(endret.font);
  EXPECT_TRUE(endret.ini);
  EXPECT_FALSE(endret.tekster);

  KorAppData d;
  d.programFolder = state.data.programFolder;
  ASSERT_TRUE(lastGlobaleInstillinger_ADO(d));
  EXPECT_EQ(d.instillinger.EnhetMaxTegnEtikett, 120);
  ASSERT_TRUE(lastTekster_ADO(d));
  EXPECT_EQ(d.g_Tekster[2].tekst, "Tint");
  EXPECT_EQ(d.g_Tekster[2].type, "3");
}

}  // namespace
}  // namespace korvell::korapp
