// The global settings form on a real program folder (databases and
// korcom.ini), with the real tooltip library, driven like a user would.
#include "frmInstillinger.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QComboBox>

#include "KorAppDb.h"
#include "frmMessageBox.h"
#include "registry.h"
#include "schema.h"
#include "support/files.h"
#include "support/forms.h"

namespace korvell::korapp {
namespace {

namespace fs = std::filesystem;
using korvell::testing::grabToPng;

class SettingsForm : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(db::setupProgramFolder(folder()));
    state.programFolder = root.path();
    state.data.programFolder = folder();
    state.messages = {messages.visMelding(), messages.visFeilmelding(), messages.visSporsmal()};
    state.now = clock.clock();
    KorcomIni ini;
    ini.serverport = "2500";
    ini.essEnable = 1;
    ini.debugmode = 2;
    ini.outputtype = "txt";
    ini.allergtxt = "Kan inneholde spor av nøtter";
    ini.naeringstegnfett = "g";
    ini.nesteetiketttxt = "Fortsettelse på neste etikett";
    ASSERT_FALSE(skrivKorcomIni(folder(), ini, clock.now));
    // A technician's own key, and a storage text with its type.
    test::writeBytes(iniFile(), test::readBytes(iniFile()) + "minNokkel=42\r\n");
    state.data.g_Tekster[0] = {"Oppbevares kjølig", "1"};
    state.data.g_Tekster[11] = {"Best før", "2"};
    ASSERT_TRUE(lagreTekster_ADO(state.data));
  }

  fs::path folder() const { return root.path().toStdString(); }
  fs::path iniFile() const { return folder() / "korcom.ini"; }

  // What every store holds: korcom.ini's bytes, the settings row, the texts.
  std::string stores() {
    KorAppData d;
    d.programFolder = folder();
    EXPECT_TRUE(lastGlobaleInstillinger_ADO(d));
    EXPECT_TRUE(lastTekster_ADO(d));
    std::string all = test::readBytes(iniFile()) + "|" + std::to_string(d.instillinger.EnhetMaxTegnEtikett);
    for (const FontSetting& f : kFontSetting) all += "|" + d.instillinger.*f.value;
    for (const TextSlot& t : d.g_Tekster) all += "|" + t.tekst + "/" + t.type;
    return all;
  }

  // Device rows (EnhetsID, EnhetsNavn, EnhetsIP, EnhetsType, EnhetAktiv,
  // EnhetIdent) for the storage send, and its work folder.
  void addDevices(const std::string& rows) {
    db::Connection c;
    ASSERT_TRUE(c.open(db::databasePath(folder(), db::Database::KorCom)));
    ASSERT_TRUE(c.executeScript(
        "INSERT INTO tblEnheter(EnhetsID, EnhetsNavn, EnhetsIP, EnhetsType, EnhetAktiv, EnhetIdent) VALUES " +
        rows + ";"))
        << c.lastError().message;
    fs::create_directories(folder() / "OPPBEVARING");
  }

  std::unique_ptr<frmInstillinger> open() {
    auto f = std::make_unique<frmInstillinger>(state, &registry);
    f->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(f.get(), korvell::test::patienceMs(5000)));
    return f;
  }

  testing::TempProgramRoot root;
  testing::MessageRecorder messages;
  testing::FixedClock clock;
  com::Registry registry{HOVERLY_LIBRARY_DIR};
  KorAppState state;
};

TEST_F(SettingsForm, OpeningShowsTheStoresAndLukkWritesNothingWhileEscAndTheCloseBoxDoNotClose) {
  const std::string before = stores();
  auto f = open();
  EXPECT_TRUE(messages.errors.empty());
  EXPECT_EQ(f->windowTitle(), "Globale Instillinger");
  EXPECT_EQ(f->SSTab_instillinger->Tab(), 0);
  EXPECT_FALSE(f->windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(f->Command_lagre->isEnabled());
  EXPECT_TRUE(f->Command_sendoppb->isEnabled());
  EXPECT_FALSE(f->fontEndret || f->iniEndret || f->teksterEndret);
  EXPECT_EQ(f->Text_serverport->text(), "2500");
  EXPECT_EQ(f->Combo_outputtype->currentText(), "txt");
  EXPECT_EQ(f->Check_ESS->checkState(), Qt::Checked);
  EXPECT_EQ(f->Check_debugmode->checkState(), Qt::PartiallyChecked);
  EXPECT_EQ(f->Check_hasgui->checkState(), Qt::Unchecked);
  EXPECT_EQ(f->Text_allergtekst->text(), "Kan inneholde spor av nøtter");
  EXPECT_EQ(f->Text_zq[0]->text(), "Oppbevares kjølig");
  EXPECT_EQ(f->Combo_teksttype[0]->currentText(), "Oppbevaringstekst");
  EXPECT_EQ(f->Combo_teksttype[11]->currentText(), "Datotekst");
  EXPECT_EQ(f->Combo_teksttype[1]->currentIndex(), -1);
  EXPECT_EQ(f->Combo_teksttype[1]->count(), 4);
  // The installation's labeller footer code is none of the list's: it is
  // shown as an item of its own, so that a save keeps it.
  QComboBox* footerPv = f->findChild<QComboBox*>("Combo_EnhetFontFooterPV");
  ASSERT_NE(footerPv, nullptr);
  EXPECT_EQ(footerPv->currentText(), "^1;");
  EXPECT_EQ(footerPv->count(), 9);
  EXPECT_FALSE(footerPv->isEditable());
  EXPECT_EQ(f->findChild<QComboBox*>("Combo_EnhetFontDatoZQ")->itemText(1), "^02;");
  ASSERT_TRUE(f->g_ToolTips);
  EXPECT_EQ(f->g_ToolTips->Count(), 6);
  EXPECT_EQ(
      f->g_ToolTips->Item(f->Check_hasgui)->Text(),
      "Hvis denne er deaktivert vil ikke \r\nkorcom vises på skjermen, \r\nkun som et ikon i systemlinjen");

  for (int tab = 0; tab < 3; ++tab) {
    f->SSTab_instillinger->setTab(tab);
    grabToPng(*f, QStringLiteral("frmInstillinger_tab%1").arg(tab + 1));
  }
  // The painted tab control and the dialog share the program's blue.
  const QImage shot = f->grab().toImage();
  EXPECT_EQ(shot.pixelColor(f->width() / 2, f->height() - 3), QColor(214, 227, 252));

  QTest::keyClick(f.get(), Qt::Key_Escape);
  f->close();
  QApplication::processEvents();
  EXPECT_TRUE(f->isVisible());
  QTest::mouseClick(f->Command_lukk, Qt::LeftButton);
  EXPECT_FALSE(f->isVisible());
  EXPECT_TRUE(messages.messages.empty()) << "nothing changed, nothing asked";
  EXPECT_EQ(f->result(), QDialog::Accepted);
  EXPECT_FALSE(f->g_ToolTips);
  EXPECT_EQ(stores(), before);
}

// "Lukk" with a typed storage text and a changed setting asks what becomes
// of them: "Ja" saves and closes, "Nei" drops them and closes, "Avbryt"
// leaves the window open with what was typed. A save that is refused keeps
// the window open too.
TEST_F(SettingsForm, LukkWithUnsavedChangesAsksWhetherToSaveDropOrStay) {
  const std::string before = stores();
  const struct {
    const char* svar;
    const char* maks;
    bool closes, saved;
  } cases[] = {
      {"Avbryt", "150", false, false},
      {"Nei", "150", true, false},
      {"Ja", "-5", false, false},
      {"Ja", "150", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.svar) + " " + c.maks);
    auto f = open();
    f->SSTab_instillinger->setTab(2);
    QTest::keyClicks(f->Text_zq[4], "Hold frossen");
    f->Combo_teksttype[4]->setCurrentIndex(0);
    f->Text_makstekstlengeetikett->setText(c.maks);
    messages.messages.clear();
    messages.answers = {c.svar};
    QTest::mouseClick(f->Command_lukk, Qt::LeftButton);
    ASSERT_GE(messages.messages.size(), 1u);
    const auto& q = messages.messages[0];
    EXPECT_EQ(q.title, "Lagre endringer?");
    EXPECT_EQ(
        q.text,
        "Endringer som ikke er lagret: Font og tekst, Tekster.\r\nVil du lagre dem før vinduet lukkes?");
    EXPECT_EQ(QStringList({q.button1, q.button2, q.button3}), QStringList({"Ja", "Nei", "Avbryt"}));
    EXPECT_EQ(f->isVisible(), !c.closes);
    if (!c.closes) {
      EXPECT_EQ(f->Text_zq[4]->text(), "Hold frossen");
      EXPECT_EQ(f->Text_makstekstlengeetikett->text(), c.maks);
      EXPECT_TRUE(f->Command_lagre->isEnabled());
    }
    if (c.saved) {
      EXPECT_NE(stores(), before);
      KorAppData d;
      d.programFolder = folder();
      ASSERT_TRUE(lastTekster_ADO(d));
      ASSERT_TRUE(lastGlobaleInstillinger_ADO(d));
      EXPECT_EQ(d.g_Tekster[4].tekst, "Hold frossen");
      EXPECT_EQ(d.g_Tekster[4].type, "1");
      EXPECT_EQ(d.instillinger.EnhetMaxTegnEtikett, 150);
    } else {
      EXPECT_EQ(stores(), before);
    }
    if (std::string(c.maks) == "-5") {
      // The refusal came after the question, and the field is to correct.
      ASSERT_EQ(messages.messages.size(), 2u);
      EXPECT_EQ(messages.messages[1].title, "FEIL");
      EXPECT_TRUE(f->Text_makstekstlengeetikett->hasFocus());
    }
  }
}

// From outside the tabs are a page-tab list; pressing a tab there shows
// its page, and the pages' controls stay in the tree below the tabs.
TEST_F(SettingsForm, TheTabsAreAPageTabListWhoseTabsSwitchThePage) {
  auto f = open();
  QAccessibleInterface* list = QAccessible::queryAccessibleInterface(f->SSTab_instillinger);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->role(), QAccessible::PageTabList);
  ASSERT_GE(list->childCount(), 6);
  QStringList captions;
  for (int i = 0; i < 3; ++i) {
    QAccessibleInterface* tab = list->child(i);
    EXPECT_EQ(tab->role(), QAccessible::PageTab);
    EXPECT_EQ(list->indexOfChild(tab), i);
    EXPECT_EQ(tab->state().selected, i == 0);
    captions << tab->text(QAccessible::Name);
  }
  EXPECT_EQ(captions, (QStringList{"Font og tekst", "KorCom Instillinger", "Tekster"}));
  // No label names the list: it reads as the tab it shows.
  EXPECT_EQ(list->text(QAccessible::Name), "Font og tekst");
  EXPECT_EQ(list->child(3)->object(), f->SSTab_instillinger->page(0));
  EXPECT_EQ(list->indexOfChild(list->child(4)), 4);

  QAccessibleInterface* korcom = list->child(1);
  ASSERT_NE(korcom->actionInterface(), nullptr);
  korcom->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(f->SSTab_instillinger->Tab(), 0) << "the tab changes after the call";
  QCoreApplication::processEvents();
  EXPECT_EQ(f->SSTab_instillinger->Tab(), 1);
  EXPECT_TRUE(f->Text_serverport->isVisible());
  EXPECT_TRUE(korcom->state().selected);
  EXPECT_FALSE(list->child(0)->state().selected);
  EXPECT_EQ(list->text(QAccessible::Name), "KorCom Instillinger");
  // The storage send's bar reads as its button.
  EXPECT_EQ(QAccessible::queryAccessibleInterface(f->Pic_progress_oppbevaring)->text(QAccessible::Name),
            "Send til enheter");
}

// A list's accessible name is its value on this platform; a screen reader
// says first the label it is labelled by. Each storage text's type list has
// one of its own, with its slot's number, before and after a type is chosen;
// every other list keeps a label that is not its value.
TEST_F(SettingsForm, EveryListHasALabelOfItsOwnThatIsNotItsValue) {
  auto f = open();
  const auto labelOf = [](QWidget* w) {
    const auto labels = QAccessible::queryAccessibleInterface(w)->relations(QAccessible::Label);
    return labels.isEmpty() ? QString() : labels.first().first->text(QAccessible::Name);
  };
  const auto nameOf = [](QWidget* w) {
    return QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name);
  };
  const auto typeLabels = [&] {
    QStringList out;
    for (QComboBox* c : f->Combo_teksttype) out << labelOf(c);
    return out;
  };
  QStringList slotNames;
  for (int i = 1; i <= kAntTekster; ++i) slotNames << QString("Type %1").arg(i);
  EXPECT_EQ(typeLabels(), slotNames);
  // Slot 1 holds a type, slot 2 none: one reads its value, the other its slot.
  EXPECT_EQ(nameOf(f->Combo_teksttype[0]), "Oppbevaringstekst");
  EXPECT_EQ(nameOf(f->Combo_teksttype[1]), "Type 2");
  for (QComboBox* c : f->Combo_teksttype) c->setCurrentIndex(0);
  EXPECT_EQ(typeLabels(), slotNames);
  EXPECT_EQ(nameOf(f->Combo_teksttype[1]), "Oppbevaringstekst");
  for (QComboBox* c : f->findChildren<QComboBox*>()) {
    const QString label = labelOf(c);
    EXPECT_FALSE(label.isEmpty()) << c->objectName().toStdString();
    EXPECT_NE(label, nameOf(c)) << c->objectName().toStdString();
    EXPECT_NE(label, "Tekster") << c->objectName().toStdString();
  }
  // The labels are for the ear: the tab looks as before.
  f->SSTab_instillinger->setTab(2);
  for (QLabel* l : f->typeLabel) EXPECT_FALSE(l->isVisible());
}

// A typing slip is refused in the store's words, quoting what was typed,
// with the focus back on its field (on its tab) and nothing saved: never as
// a program error.
TEST_F(SettingsForm, ATypingSlipIsRefusedQuotingItWithTheFocusOnItsFieldAndNothingSaved) {
  const std::string before = stores();
  auto f = open();
  QTest::keyClicks(f->Text_serverport, "1");
  QTest::keyClicks(f->Text_zq[4], "Ny tekst");
  const struct {
    QWidget* field;
    QString typed;
    QString melding;
  } cases[] = {
      {f->Text_makstekstlengeetikett, "", "Ugyldig maks tekstlengde etikett 1: \"\". Skriv et helt tall."},
      {f->Text_makstekstlengeetikett, "tolv",
       "Ugyldig maks tekstlengde etikett 1: \"tolv\". Skriv et helt tall."},
      {f->Text_makstekstlengeetikett, "4000000000",
       "Ugyldig maks tekstlengde etikett 1: \"4000000000\". Skriv et helt tall fra 1 til 2147483547."},
      // korcom adds up to 100 to it for each article's declaration.
      {f->Text_makstekstlengeetikett, "2147483548",
       "Ugyldig maks tekstlengde etikett 1: \"2147483548\". Skriv et helt tall fra 1 til 2147483547."},
      {f->Text_makstekstlengeetikett, "0",
       "Ugyldig maks tekstlengde etikett 1: \"0\". Skriv et helt tall fra 1 til 2147483547."},
      {f->Text_makstekstlengeetikett, "-5",
       "Ugyldig maks tekstlengde etikett 1: \"-5\". Skriv et helt tall fra 1 til 2147483547."},
      // What the storage send would refuse later.
      {f->Text_zq[4], "Hold;kaldt",
       "Tekst 5: \"Hold;kaldt\" har tegnet \";\", som enhetene bruker som skilletegn"},
      {f->Text_zq[4], "Kjøl|frys",
       "Tekst 5: \"Kjøl|frys\" har tegnet \"|\", som enhetene bruker som skilletegn"},
      {f->Text_zq[4], "To\nlinjer", "Tekst 5 kan ikke ha linjeskift: \"To\nlinjer\""},
      {f->Text_zq[4], "Pris → ned",
       "Tekst 5: Teksten \"Pris → ned\" har tegnet \"→\", som enheten ikke kan vise"},
      {f->Text_serverport, "tolv",
       "Ugyldig serverport: \"tolv\". Porten må være et helt tall fra 1 til 65535."},
      {f->Text_serverport, "70000",
       "Ugyldig serverport: \"70000\". Porten må være et helt tall fra 1 til 65535."},
      {f->Text_serverport, "0", "Ugyldig serverport: \"0\". Porten må være et helt tall fra 1 til 65535."},
      {f->Combo_outputtype, "csv", "Ugyldig utdatatype: \"csv\". Skriv txt eller xml."},
      {f->Text_naeringstegnfett, "g\u2009",
       "Næringstegn Fett: \"g\u2009\" har tegnet \"\u2009\", som korcom.ini ikke kan lagre"},
  };
  for (const auto& c : cases) {
    // The other fields hold good values.
    f->Text_makstekstlengeetikett->setText("150");
    f->Text_serverport->setText("2500");
    f->Combo_outputtype->setEditText("txt");
    f->Text_naeringstegnfett->setText("g");
    f->Text_zq[4]->setText("Ny tekst");
    if (auto* edit = qobject_cast<QLineEdit*>(c.field)) {
      edit->setText(c.typed);
      ASSERT_EQ(edit->text(), c.typed);
    } else {
      f->Combo_outputtype->setEditText(c.typed);
    }
    f->SSTab_instillinger->setTab(2);
    f->Command_lagre->setFocus();
    messages.messages.clear();
    QTest::mouseClick(f->Command_lagre, Qt::LeftButton);
    ASSERT_EQ(messages.messages.size(), 1u) << c.typed.toStdString();
    EXPECT_EQ(messages.messages[0].title, "FEIL");
    EXPECT_EQ(messages.messages[0].text, c.melding);
    EXPECT_TRUE(messages.errors.empty()) << "no program error";
    EXPECT_TRUE(c.field->hasFocus()) << c.typed.toStdString();
    EXPECT_TRUE(c.field->isVisible()) << "its tab shows";
    EXPECT_TRUE(f->Command_lagre->isEnabled());
    EXPECT_FALSE(f->Command_sendoppb->isEnabled());
    EXPECT_TRUE(f->fontEndret && f->iniEndret && f->teksterEndret);
    EXPECT_EQ(stores(), before) << c.typed.toStdString();
  }
  grabToPng(*f, "frmInstillinger_refused");
}

// Values stored out of range before they were refused (by an older korapp
// or by hand) are shown as stored and refused when their tab is saved, so
// that staff see what to correct; a save of another tab alone still goes.
TEST_F(SettingsForm, ValuesStoredBeforeTheyWereRefusedAreShownAndRefusedWhenTheirTabIsSaved) {
  state.data.g_Tekster[6] = {"Tines;stekes", "3"};
  ASSERT_TRUE(lagreTekster_ADO(state.data));
  ASSERT_TRUE(lastGlobaleInstillinger_ADO(state.data));
  state.data.instillinger.EnhetMaxTegnEtikett = -5;
  ASSERT_TRUE(lagreGlobaleInstillinger_ADO(state.data));
  const std::string before = stores();
  auto f = open();
  EXPECT_EQ(f->Text_makstekstlengeetikett->text(), "-5");
  EXPECT_EQ(f->Text_zq[6]->text(), "Tines;stekes");

  f->findChild<QComboBox*>("Combo_EnhetFontHeaderZQ")->setCurrentIndex(2);
  QTest::mouseClick(f->Command_lagre, Qt::LeftButton);
  ASSERT_EQ(messages.messages.size(), 1u);
  EXPECT_EQ(messages.messages[0].text,
            "Ugyldig maks tekstlengde etikett 1: \"-5\". Skriv et helt tall fra 1 til 2147483547.");
  EXPECT_TRUE(f->Text_makstekstlengeetikett->hasFocus());
  f->Text_makstekstlengeetikett->setText("120");

  QTest::keyClicks(f->Text_zq[1], "Ny");
  QTest::mouseClick(f->Command_lagre, Qt::LeftButton);
  ASSERT_EQ(messages.messages.size(), 2u);
  EXPECT_EQ(messages.messages[1].text,
            "Tekst 7: \"Tines;stekes\" har tegnet \";\", som enhetene bruker som skilletegn");
  EXPECT_TRUE(f->Text_zq[6]->hasFocus());
  EXPECT_TRUE(f->Text_zq[6]->isVisible());
  EXPECT_EQ(stores(), before);
  grabToPng(*f, "frmInstillinger_stored_text_refused");
}

TEST_F(SettingsForm, ASavedChangeIsReadBackAndOnlyChangedStoresAreWritten) {
  auto f = open();
  // A storage text alone: korcom.ini and the settings row stay as they are.
  const std::string iniBefore = test::readBytes(iniFile());
  QTest::keyClicks(f->Text_zq[12], "Ekstra");
  EXPECT_FALSE(f->Command_sendoppb->isEnabled());
  f->Combo_teksttype[12]->setCurrentIndex(1);
  f->Combo_teksttype[4]->setCurrentIndex(3);  // the blank item
  EXPECT_TRUE(f->Command_lagre->isEnabled());
  QTest::mouseClick(f->Command_lagre, Qt::LeftButton);
  EXPECT_TRUE(messages.errors.empty());
  EXPECT_FALSE(f->Command_lagre->isEnabled());
  EXPECT_TRUE(f->Command_sendoppb->isEnabled());
  EXPECT_EQ(test::readBytes(iniFile()), iniBefore);
  KorAppData d;
  d.programFolder = folder();
  ASSERT_TRUE(lastTekster_ADO(d));
  EXPECT_EQ(d.g_Tekster[12].tekst, "Ekstra");
  EXPECT_EQ(d.g_Tekster[12].type, "2");
  EXPECT_EQ(d.g_Tekster[4].type, "0");

  // korcom.ini and the fonts.
  f->SSTab_instillinger->setTab(1);
  f->Text_serverport->clear();
  QTest::keyClicks(f->Text_serverport, "2600");
  f->Combo_outputtype->setEditText(" XML ");
  QTest::mouseClick(f->Check_hasgui, Qt::LeftButton, {}, QPoint(6, f->Check_hasgui->height() / 2));
  f->Text_pvCountry->setText("19");
  f->findChild<QComboBox*>("Combo_EnhetFontHeaderZQ")->setCurrentIndex(2);
  f->Text_makstekstlengeetikett->setText("150");
  QTest::mouseClick(f->Command_lagre, Qt::LeftButton);
  EXPECT_TRUE(messages.errors.empty());
  EXPECT_FALSE(f->Command_lagre->isEnabled());
  EXPECT_EQ(f->Combo_outputtype->currentText(), "xml");
  QTest::mouseClick(f->Command_lukk, Qt::LeftButton);

  KorcomIni ini;
  EXPECT_FALSE(lesKorcomIni(folder(), ini));
  EXPECT_EQ(ini.serverport, "2600");
  EXPECT_EQ(ini.outputtype, "xml");
  EXPECT_EQ(ini.hasgui, 1);
  EXPECT_EQ(ini.debugmode, 2);  // left as it was, greyed
  EXPECT_EQ(ini.pvCountry, "19");
  EXPECT_NE(test::readBytes(iniFile()).find("\r\nminNokkel=42\r\n"), std::string::npos);
  ASSERT_TRUE(lastGlobaleInstillinger_ADO(d));
  EXPECT_EQ(d.instillinger.EnhetFontHeaderZQ, "^05;");
  EXPECT_EQ(d.instillinger.EnhetMaxTegnEtikett, 150);
  EXPECT_EQ(d.instillinger.EnhetFontFooterPV, "^1;");

  // A new opening shows what was saved.
  auto again = open();
  EXPECT_EQ(again->Text_serverport->text(), "2600");
  EXPECT_EQ(again->Check_hasgui->checkState(), Qt::Checked);
  EXPECT_EQ(again->Text_makstekstlengeetikett->text(), "150");
  EXPECT_EQ(again->Text_zq[12]->text(), "Ekstra");
  EXPECT_FALSE(again->Command_lagre->isEnabled());
}

TEST_F(SettingsForm, WithoutKorcomIniTheFormSaysSoAndASaveMakesAWholeFile) {
  fs::remove(iniFile());
  auto f = open();
  ASSERT_EQ(messages.errors.size(), 1u);
  EXPECT_EQ(messages.errors[0].number, 13);
  EXPECT_TRUE(f->Text_serverport->text().isEmpty());
  EXPECT_EQ(f->Check_ESS->checkState(), Qt::Unchecked);
  EXPECT_FALSE(fs::exists(iniFile()));
  QTest::keyClicks(f->Text_serverport, "2500");
  f->Combo_outputtype->setEditText("txt");
  QTest::mouseClick(f->Command_lagre, Qt::LeftButton);
  EXPECT_EQ(messages.errors.size(), 1u);
  const std::string bytes = test::readBytes(iniFile());
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 64);
  EXPECT_NE(bytes.find("\r\nmaxtimeout=30\r\n"), std::string::npos);
}

// "Send til enheter" with no device in the database says so, sends nothing and
// stays disabled; the form can still be closed.
TEST_F(SettingsForm, SendingStorageTextsWithoutDevicesSaysSoAndStaysDisabled) {
  auto f = open();
  ASSERT_TRUE(f->Command_sendoppb->isEnabled());
  QTest::mouseClick(f->Command_sendoppb, Qt::LeftButton);
  ASSERT_EQ(messages.messages.size(), 1u);
  EXPECT_EQ(messages.messages[0].title, "FEIL!");
  EXPECT_EQ(messages.messages[0].text, "Ingen enheter å overføre til, opprett enheter først!");
  EXPECT_FALSE(f->Command_sendoppb->isEnabled());
  EXPECT_TRUE(f->Command_lukk->isEnabled());
  EXPECT_FALSE(fs::exists(folder() / "OPPBEVARING" / "ATST_ZQ.TXT"));
}

// While the storage texts go out, nothing that would change the files they
// are sent from can be used: a second send, Lagre, the texts and their types.
TEST_F(SettingsForm, WhileTheStorageTextsAreSentTheirFilesCannotChange) {
  addDevices("(1,'A','10.0.0.1','ZQ',1,'1'),(2,'B','10.0.0.2','PV',1,'2')");
  auto f = open();
  int runs = 0, sendsDuringRuns = 0;
  std::string atstDuringFirstRun;
  state.runAndWait = [&](const QStringList&, const QString&) {
    if (++runs == 1) {
      EXPECT_FALSE(f->Command_lukk->isEnabled());
      EXPECT_FALSE(f->Command_sendoppb->isEnabled());
      EXPECT_FALSE(f->Command_lagre->isEnabled());
      EXPECT_FALSE(f->Text_zq[0]->isEnabled());
      EXPECT_FALSE(f->Combo_teksttype[0]->isEnabled());
      atstDuringFirstRun = test::readBytes(folder() / "OPPBEVARING" / "STST.TXT");
      // The user tries anyway: typing, saving and a second send.
      QTest::keyClicks(f->Text_zq[0], "X");
      const int before = runs;
      f->Command_lagre_Click();
      f->Command_sendoppb_Click();
      sendsDuringRuns += runs - before;
    }
    return 0;
  };
  QTest::mouseClick(f->Command_sendoppb, Qt::LeftButton);
  EXPECT_TRUE(messages.messages.empty());
  EXPECT_GT(runs, 1);
  EXPECT_EQ(sendsDuringRuns, 0);
  EXPECT_EQ(test::readBytes(folder() / "OPPBEVARING" / "STST.TXT"), atstDuringFirstRun);
  EXPECT_EQ(f->Text_zq[0]->text(), "Oppbevares kjølig");
  EXPECT_TRUE(f->Command_sendoppb->isEnabled());
  EXPECT_TRUE(f->Command_lukk->isEnabled());
  EXPECT_TRUE(f->Text_zq[0]->isEnabled());
  EXPECT_FALSE(f->Command_lagre->isEnabled()) << "Lagre is as it was before the send";
  EXPECT_FALSE(f->teksterEndret);
}

// "Send til enheter" pressed from the keyboard: once the send is over, the
// focus is back on the button (disabled during the send, it passed the focus
// on to the tab list), whether the send went through or ended in a message
// box; a focus the user moved meanwhile stays where they put it.
TEST_F(SettingsForm, AfterAStorageSendTheFocusIsBackWhereItWas) {
  addDevices("(1,'A','10.0.0.1','ZQ',1,'1')");
  auto f = open();
  int boxes = 0;
  state.messages.visMelding = [&](const QString& title, const QString& text, const QString& b1,
                                  const QString& b2) {
    ++boxes;
    testing::answerNextModal(QStringLiteral("OK"));
    return visMelding(title, text, b1, b2);
  };
  const struct {
    const char* name;
    int rc;  // of every program the send starts; -1: it could not start
    bool userMovesTheFocus;
    int boxes;
  } cases[] = {
      {"the send goes through", 0, false, 0},
      {"the send ends in a message box", -1, false, 1},
      {"the user moves the focus during the send", 0, true, 0},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    boxes = 0;
    f->SSTab_instillinger->setTab(2);
    f->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.get()));
    f->Command_sendoppb->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(f->Command_sendoppb->hasFocus());
    state.runAndWait = [&](const QStringList&, const QString&) {
      if (k.userMovesTheFocus && f->SSTab_instillinger->Tab() == 2) {
        f->SSTab_instillinger->setTab(1);
        f->Text_serverport->setFocus(Qt::MouseFocusReason);
      }
      return k.rc;
    };
    QTest::keyClick(f->Command_sendoppb, Qt::Key_Space);
    EXPECT_EQ(boxes, k.boxes);
    ASSERT_TRUE(f->Command_sendoppb->isEnabled());
    QWidget* expected = k.userMovesTheFocus ? static_cast<QWidget*>(f->Text_serverport) : f->Command_sendoppb;
    EXPECT_EQ(f->focusWidget(), expected)
        << "the focus is on "
        << (f->focusWidget() ? f->focusWidget()->objectName().toStdString() : "nothing");
    f->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.get()));
    EXPECT_EQ(QApplication::focusWidget(), expected);
    if (!k.userMovesTheFocus) grabToPng(*f, QStringLiteral("frmInstillinger_after_send_%1").arg(k.boxes));
  }
}

// A storage text box takes no more than the text field of the interface
// files the send converts with; a longer text stored before is shown whole,
// never cut.
TEST_F(SettingsForm, TheStorageTextBoxesTakeWhatTheScalesTablesHold) {
  root.layWorkFolders(QStringLiteral(KORVELL_SOURCE_DIR) + "/tools/zqascii/install");
  state.data.g_Tekster[3] = {std::string(2100, 'x'), "3"};
  ASSERT_TRUE(lagreTekster_ADO(state.data));
  auto f = open();
  for (int i = 0; i < kAntTekster; ++i)
    EXPECT_EQ(f->Text_zq[size_t(i)]->maxLength(), i == 3 ? 2100 : 2000) << i;
  EXPECT_EQ(f->Text_zq[3]->text().size(), 2100);
  QLineEdit* box = f->Text_zq[0];
  box->selectAll();
  box->insert(QString(2010, u'y'));
  EXPECT_EQ(box->text().size(), 2000);
  f->SSTab_instillinger->setTab(2);
  grabToPng(*f, "frmInstillinger_storage_full");
}

}  // namespace
}  // namespace korvell::korapp
