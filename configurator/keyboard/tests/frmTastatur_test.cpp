// The keyboard editor on the offscreen platform, on a real program folder
// with its databases.
#include "frmTastatur.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QMenu>
#include <QMimeData>
#include <optional>

#include "KorAppDb.h"
#include "KorComApp.h"
#include "appimages.h"
#include "artwork.h"
#include "schema.h"
#include "support/forms.h"
#include "tastaturark.h"
#include "tastatursend.h"

namespace korvell::korapp {
namespace {

class Tastatur : public ::testing::Test {
 protected:
  void SetUp() override {
    state = makeState(root.path());
    state.messages.visMelding = messages.visMelding();
    state.messages.visSporsmal = messages.visSporsmal();
    opened = {};
    state.openDocument = [this](const QString& p, std::function<void(bool)> done) {
      opened.push_back(p);
      done(viewerOpens);
    };
    std::string error;
    ASSERT_TRUE(db::setupProgramFolder(state.data.programFolder, &error)) << error;
    state.data.g_Artikler = {{"1205", "Kjøttdeig", "0"},
                             {"12", "MELKEKARTONG LETT", "0"},
                             {"300", "Laks", "0"},
                             {"112", "Brød", "0"},
                             {"7", "Kyllingfilet av beste sort fra Norge", "0"}};
    state.data.g_AntArtikler = 5;
    state.data.g_Enheter = {rad("3", "Vekt 1", "0", "0"), rad("4", "Fisk", "1", "1"),
                            rad("5", "Kjøtt", "1", "0"), rad("6", "Rar", "0", "ja")};
    state.data.g_AntEnheter = 4;
  }
  static DeviceEntry rad(const std::string& id, const std::string& navn, const std::string& kjott,
                         const std::string& fisk) {
    DeviceEntry r;
    r[kEnhetsID] = id;
    r[kEnhetsNavn] = navn;
    r[kEnhetsIP] = "127.0.0.1";
    r[kEnhetIdent] = id;
    r[kEnhetOpprinnelse] = kjott;
    r[kEnhetOpprinnelseFisk] = fisk;
    return r;
  }
  std::unique_ptr<frmTastatur> open(int d) {
    auto f = std::make_unique<frmTastatur>(state);
    f->buildActions(images.get());
    f->fillArticleList();
    f->showKeys(keyboardDevice(state.data, d));
    return f;
  }
  // The list's rows as "PLU name" below the header.
  static QStringList rows(const frmTastatur& f) {
    QStringList out;
    for (int r = f.FG_Vareliste->FixedRows(); r < f.FG_Vareliste->Rows(); ++r)
      out << f.FG_Vareliste->TextMatrix(r, 0) + " " + f.FG_Vareliste->TextMatrix(r, 1);
    return out;
  }
  int rowOf(const frmTastatur& f, const QString& plu) {
    for (int r = 1; r < f.FG_Vareliste->Rows(); ++r)
      if (f.FG_Vareliste->TextMatrix(r, 0) == plu) return r;
    return -1;
  }
  void dropOn(frmTastatur& f, const QString& plu, int key) {
    const int row = rowOf(f, plu);
    ASSERT_GT(row, 0) << plu.toStdString();
    f.FG_Vareliste->setRow(row);
    QMimeData data;
    int effects = 0;
    f.FG_Vareliste_OLEStartDrag(&data, effects);
    EXPECT_EQ(effects, 3);
    EXPECT_FALSE(f.txt_tastKnapper[0]->Locked()) << "a drag unlocks the keys";
    int offered = 0;
    f.txt_tastKnapper_OLEDragOver(key, &data, offered);
    EXPECT_EQ(offered, 3);
    f.txt_tastKnapper_OLEDragDrop(key);
  }

  korvell::testing::TempProgramRoot root;
  korvell::testing::MessageRecorder messages;
  std::unique_ptr<ui::ImageList> images = makeAppImageList();
  KorAppState state;
  std::vector<QString> opened;
  bool viewerOpens = true;
};

TEST_F(Tastatur, TheDevicesFlagsDecideHowManyKeysShow) {
  struct Case {
    int device, keys;
  } cases[] = {{0, 50}, {1, 47}, {2, 49}, {3, 47}, {-1, 50}};
  for (const auto& c : cases) {
    auto f = open(c.device);
    int shown = 0;
    for (int k = 0; k < kAntKnapper; ++k) {
      const auto i = static_cast<std::size_t>(k);
      EXPECT_EQ(f->txt_tastKnapper[i]->isVisibleTo(f.get()), k < c.keys) << c.device << " key " << k;
      EXPECT_EQ(f->Text_PLU[i]->isVisibleTo(f.get()), k < c.keys);
      shown += f->txt_tastKnapper[i]->isVisibleTo(f.get());
    }
    EXPECT_EQ(shown, c.keys);
    EXPECT_EQ(f->tast(0).tekst, "1");
    EXPECT_EQ(f->tast(c.keys - 1).tekst, QString::number(c.keys));
    EXPECT_EQ(f->tast(c.keys - 1).plu, "");
    EXPECT_TRUE(f->txt_tastKnapper[0]->Locked());
    for (int k = c.keys; k < kAntKnapper; ++k) {
      EXPECT_EQ(f->tast(k).tekst, kKnappDesign);
      EXPECT_EQ(f->tast(k).plu, "0000");
    }
  }
}

TEST_F(Tastatur, SearchByPluOrByNameListsTheMatchesSortedByPlu) {
  auto f = open(0);
  EXPECT_EQ(rows(*f), QStringList({"7 Kyllingfilet av beste sort fra Norge", "12 MELKEKARTONG LETT",
                                   "112 Brød", "300 Laks", "1205 Kjøttdeig"}));
  EXPECT_EQ(f->FG_Vareliste->TextMatrix(0, 0), "PLU");
  EXPECT_EQ(f->FG_Vareliste->TextMatrix(0, 1), "Varenavn");

  QTest::keyClicks(f->Txt_soekPLU, "12");
  EXPECT_EQ(rows(*f), QStringList({"12 MELKEKARTONG LETT", "112 Brød", "1205 Kjøttdeig"}));
  QTest::keyClicks(f->Txt_soekVarenavn, "melk");
  EXPECT_EQ(f->Txt_soekPLU->text(), "") << "typing a name empties the PLU box";
  EXPECT_EQ(rows(*f), QStringList({"12 MELKEKARTONG LETT"}));
  f->Txt_soekVarenavn->setText("finnes ikke");
  EXPECT_EQ(f->FG_Vareliste->Rows(), 1) << "no match leaves only the header";
  f->Txt_soekVarenavn->clear();
  EXPECT_EQ(rows(*f).size(), 5);
  EXPECT_EQ(rows(*f).front(), "7 Kyllingfilet av beste sort fra Norge");
}

TEST_F(Tastatur, DroppingAnArticleTakesTheCurrentRowsPluAndNameInLinesOfTen) {
  auto f = open(0);
  f->g_ValgtTast = 5;  // a colour stays through a drop
  f->mnuFarge_Click(0x00FF00);
  dropOn(*f, "300", 5);
  EXPECT_EQ(f->tast(5).plu, "300");
  EXPECT_EQ(f->tast(5).tekst, "Laks\r\n\r\n");
  EXPECT_EQ(f->tast(5).farge, 0x00FF00u);
  dropOn(*f, "7", 6);
  EXPECT_EQ(f->tast(6).tekst, "Kyllingfil\r\net av best\r\ne sort fra");
  for (int k = 0; k < 50; ++k) EXPECT_TRUE(f->txt_tastKnapper[static_cast<std::size_t>(k)]->Locked());

  // "Rediger Tekst" unlocks one key until the next drop.
  f->g_ValgtTast = 8;
  f->mnuRedigerTest_Click();
  EXPECT_FALSE(f->txt_tastKnapper[8]->Locked());
  EXPECT_TRUE(f->txt_tastKnapper[9]->Locked());
  dropOn(*f, "12", 8);
  EXPECT_TRUE(f->txt_tastKnapper[8]->Locked());
  EXPECT_EQ(f->tast(8).tekst, "MELKEKARTO\r\nNG LETT\r\n");

  // "Nullstill Felt" on index 7; colours from the menu.
  f->g_ValgtTast = 7;
  f->mnuFarger[1]->trigger();
  EXPECT_EQ(f->tast(7).farge, 0x0000FFu);
  EXPECT_EQ(f->Text_PLU[7]->palette().color(QPalette::Base), QColor(255, 0, 0));
  EXPECT_EQ(f->RichTex_dummy[7]->palette().color(QPalette::Window), QColor(255, 0, 0));
  f->mnuNullstill->trigger();
  EXPECT_EQ(f->tast(7).tekst, "8");
  EXPECT_EQ(f->tast(7).plu, "");
  EXPECT_EQ(f->tast(7).farge, kFargeHvit);

  // A foreign drop is refused.
  QMimeData text;
  text.setText("x");
  int offered = 0;
  f->txt_tastKnapper_OLEDragOver(3, &text, offered);
  EXPECT_EQ(offered, 0);

  f->show();
  korvell::testing::grabToPng(*f, "frmTastatur-50");

  // The keyboard's dark body ends inside the form, its rounded side whole:
  // dark a little left of the form's right edge, light at the edge.
  const QImage picture = f->grab().toImage();
  const QColor body(0x3A, 0x3F, 0x47);
  const int y = f->Picture_TastBakgrunn->geometry().center().y();
  EXPECT_EQ(picture.pixelColor(picture.width() - 12, y), body);
  for (int x = picture.width() - 4; x < picture.width(); ++x) EXPECT_NE(picture.pixelColor(x, y), body) << x;
}

// While open, the keys' popup menu is in the editor's tree as a menu with
// its items, the colours in the submenu of "Velg Farge".
// A PLU box takes no more digits than the PLU field of the keyboard table
// (FUCO.if); a longer PLU dropped from the article list stays whole, for the
// send to refuse, and is never cut into another article's number.
TEST_F(Tastatur, APluBoxTakesWhatTheKeyboardTableHoldsAndCutsNothingItIsGiven) {
  root.layWorkFolders(QStringLiteral(KORVELL_SOURCE_DIR) + "/tools/zqascii/install");
  state.data.g_Artikler.push_back({"123456789", "Ni siffer", "0"});
  state.data.g_AntArtikler = 6;
  auto f = open(0);
  f->show();
  EXPECT_EQ(f->Text_PLU[0]->maxLength(), 8);
  QTest::keyClicks(f->Text_PLU[0], "1234567890");
  EXPECT_EQ(f->Text_PLU[0]->text(), "12345678");
  dropOn(*f, "123456789", 1);
  EXPECT_EQ(f->Text_PLU[1]->text(), "123456789");
  dropOn(*f, "300", 1);
  EXPECT_EQ(f->Text_PLU[1]->text(), "300");
  EXPECT_EQ(f->Text_PLU[1]->maxLength(), 8);
  korvell::testing::grabToPng(*f, "frmTastatur-plu-width");
}

TEST_F(Tastatur, TheOpenPopupMenuIsAMenuInTheEditorsTree) {
  auto f = open(0);
  f->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(f.get(), korvell::test::patienceMs(5000)));
  QAccessibleInterface* form = QAccessible::queryAccessibleInterface(f.get());
  const int closed = form->childCount();
  f->txt_tastKnapper_MouseUp(3, 2);
  ASSERT_TRUE(f->mnuTasterPopUp->isVisible());
  ASSERT_EQ(form->childCount(), closed + 1);
  QAccessibleInterface* menu = form->child(closed);
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->object(), f->mnuTasterPopUp);
  EXPECT_EQ(menu->role(), QAccessible::PopupMenu);
  EXPECT_EQ(form->indexOfChild(menu), closed);
  QStringList items;
  for (int i = 0; i < menu->childCount(); ++i) items << menu->child(i)->text(QAccessible::Name);
  EXPECT_EQ(items, (QStringList{"Rediger Tekst", "Nullstill Felt", "Velg Farge"}));
  QAccessibleInterface* farge = menu->child(2);
  ASSERT_EQ(farge->childCount(), 1);
  QAccessibleInterface* colours = farge->child(0);
  EXPECT_EQ(colours->role(), QAccessible::PopupMenu);
  EXPECT_EQ(colours->childCount(), int(f->mnuFarger.size()));
  EXPECT_EQ(colours->child(1)->text(QAccessible::Name), f->mnuFarger[1]->text());
  f->mnuTasterPopUp->hide();
  EXPECT_EQ(form->childCount(), closed);
}

TEST_F(Tastatur, AThirtyCharacterNameSurvivesASaveAndAReopen) {
  state.data.g_Artikler.push_back({"4242", "Abcdefghij0123456789KLMNOPQRST", "0"});
  state.data.g_AntArtikler = 6;
  {
    auto f = open(1);  // fish: 47 keys
    dropOn(*f, "4242", 46);
    f->g_ValgtTast = 46;
    f->mnuFarger[6]->trigger();
    ASSERT_TRUE(f->saveLayout()) << f->Status->text().toStdString();
  }
  auto f = open(1);
  EXPECT_EQ(f->tast(46).tekst, "Abcdefghij\r\n0123456789\r\nKLMNOPQRST");
  EXPECT_EQ(f->tast(46).plu, "4242");
  EXPECT_EQ(f->tast(46).farge, 0x00FFFFu);
  EXPECT_EQ(f->tast(47).tekst, kKnappDesign);

  // Typing keeps to thirty characters, line breaks not counted.
  f->g_ValgtTast = 2;
  f->mnuRedigerTest_Click();
  f->txt_tastKnapper[2]->setText("");
  QTest::keyClicks(f->txt_tastKnapper[2], "0123456789012345678901234567890123");
  EXPECT_EQ(f->tast(2).tekst.size(), 30);

  // The device with the marking removed shows the stored hidden keys.
  state.data.g_Enheter[1][kEnhetOpprinnelseFisk] = "0";
  state.data.g_Enheter[1][kEnhetOpprinnelse] = "0";
  auto g = open(1);
  EXPECT_EQ(g->tast(47).tekst, kKnappDesign);
  EXPECT_EQ(g->tast(47).plu, "0000");
  EXPECT_EQ(g->tast(49).tekst, "50") << "the first save numbers the last key";
}

// A save while the fish marking hides keys 48 to 50 leaves what is stored
// for them: the editor never loaded them. Shown again, they hold their
// articles.
TEST_F(Tastatur, ASaveWithTheFishMarkingKeepsTheKeysItHides) {
  std::array<SheetKey, 3> stored;
  {
    auto f = open(0);  // no marking: 50 keys
    dropOn(*f, "1205", 47);
    dropOn(*f, "12", 48);
    dropOn(*f, "300", 49);
    ASSERT_TRUE(f->saveLayout()) << f->Status->text().toStdString();
  }
  {
    auto f = open(0);
    for (int k = 47; k < 50; ++k) stored[static_cast<std::size_t>(k - 47)] = f->tast(k);
  }
  EXPECT_EQ(stored[0].plu, "1205");
  EXPECT_EQ(stored[2].plu, "300");
  state.data.g_Enheter[0][kEnhetOpprinnelseFisk] = "1";
  {
    auto f = open(0);
    ASSERT_FALSE(f->txt_tastKnapper[47]->isVisibleTo(f.get()));
    dropOn(*f, "112", 2);
    ASSERT_TRUE(f->saveLayout()) << f->Status->text().toStdString();
  }
  state.data.g_Enheter[0][kEnhetOpprinnelseFisk] = "0";
  auto g = open(0);
  g->show();
  korvell::testing::grabToPng(*g, "frmTastatur-fish-marking-off-again");
  EXPECT_EQ(g->tast(2).plu, "112");
  for (int k = 47; k < 50; ++k) {
    const SheetKey& was = stored[static_cast<std::size_t>(k - 47)];
    EXPECT_EQ(g->tast(k).plu, was.plu) << k;
    EXPECT_EQ(g->tast(k).tekst, was.tekst) << k;
    EXPECT_EQ(g->tast(k).farge, was.farge) << k;
  }
}

// The status line shows what happened whole, inside the form: on one line
// as wide as the text needs, or wrapped over lines that all show.
void expectStatus(const frmTastatur& f, const QString& whole) {
  const QLabel& line = *f.Status;
  EXPECT_EQ(f.statusText(), whole);
  EXPECT_EQ(line.text(), whole);
  EXPECT_TRUE(QRect(QPoint(), f.size()).contains(line.geometry())) << whole.toStdString();
  if (line.wordWrap()) {
    EXPECT_GE(line.height(), line.heightForWidth(line.width())) << whole.toStdString();
  } else {
    EXPECT_LE(line.fontMetrics().horizontalAdvance(whole), line.contentsRect().width())
        << whole.toStdString();
  }
}

TEST_F(Tastatur, TheSheetOpensOnlyWhenItWasWrittenAndTheStatusSaysWhereAndWhetherAViewerOpenedIt) {
  auto f = open(1);
  f->show();
  f->skrivUtTastaturmal();
  EXPECT_TRUE(opened.empty());
  expectStatus(*f, "Tastaturmalen ble ikke skrevet: mappen pdf mangler");
  korvell::testing::grabToPng(*f, "frmTastatur-no-pdf-folder");

  QDir().mkpath(root.path() + "/pdf");
  // The sheet's pictures, as korsetup installs them: the sheet this test
  // leaves beside the form grabs is then the real one.
  QString why;
  ASSERT_TRUE(artwork::writeSheetPictures(root.path() + "/img", &why)) << why.toStdString();
  f->skrivUtTastaturmal();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], keyboardSheetFile(root.path()));
  expectStatus(*f, "Tastaturmalen er skrevet ut! (pdf/Korvell_Tastatur_54.pdf)");
  korvell::testing::keepPdfBesideGrabs(keyboardSheetFile(root.path()), "frmTastatur-sheet.pdf", 3);

  viewerOpens = false;
  f->skrivUtTastaturmal();
  // Where the form places the status line: 3810, 60, 6225 x 240 twips.
  const QRect placed(254, 4, 415, 16);
  expectStatus(*f, "Tastaturmalen er skrevet til pdf/Korvell_Tastatur_54.pdf, men ingen PDF-leser åpnet den");
  EXPECT_GT(f->Status->width(), placed.width()) << "the line grew to the right";
  EXPECT_EQ(f->Status->height(), placed.height());
  korvell::testing::grabToPng(*f, "frmTastatur-no-viewer");

  // A text longer than the form is wide wraps, over the keyboard's frame.
  const QString lang =
      "Tastaturmalen ble ikke skrevet: " + QString("en svært lang grunn ").repeated(8) + "slutt";
  f->setStatus(lang);
  expectStatus(*f, lang);
  EXPECT_TRUE(f->Status->wordWrap());
  EXPECT_GT(f->Status->height(), placed.height());
  korvell::testing::grabToPng(*f, "frmTastatur-long-status");
  f->setStatus("Genererer pdf fil!");
  expectStatus(*f, "Genererer pdf fil!");
  EXPECT_EQ(f->Status->geometry(), placed) << "a short text has the place as the form gave it";
}

// The real opener: a desktop without a viewer makes xdg-open fail, and that
// is what the editor hears.
TEST(DocumentOpener, ReportsWhetherTheOpenerSucceeded) {
  korvell::testing::TempProgramRoot bin;
  const QByteArray path = qgetenv("PATH");
  for (const auto& [script, expected] : {std::pair{"exit 0", true}, std::pair{"exit 3", false}}) {
    bin.write("xdg-open", QByteArray("#!/bin/sh\n") + script + "\n");
    QFile(bin.file("xdg-open")).setPermissions(QFileDevice::ExeOwner | QFileDevice::ReadOwner);
    qputenv("PATH", bin.path().toUtf8() + ":" + path);
    std::optional<bool> answer;
    makeState(bin.path()).openDocument(bin.file("ark.pdf"), [&](bool ok) { answer = ok; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 10000));
    EXPECT_EQ(answer, expected) << script;
  }
  qputenv("PATH", path);
}

TEST_F(Tastatur, TheEditorEndsOnlyThroughItsActions) {
  auto f = open(0);
  f->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(f.get(), korvell::test::patienceMs(5000)));
  QTest::keyClick(f.get(), Qt::Key_Escape);
  EXPECT_TRUE(f->isVisible());
  f->close();
  EXPECT_TRUE(f->isVisible());
  EXPECT_FALSE(f->windowFlags() & Qt::WindowCloseButtonHint);
  auto* bar = f->vbalExpl_Vareliste->Bars().Item(QStringLiteral("HANDLINGER"));
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(bar->Items().Item(QString(kHandlingLagreOgSend))->CanClick());
  f->vbalExpl_Vareliste_ItemClick(bar->Items().Item(QString(kHandlingAvbrytTastatur)));
  EXPECT_FALSE(f->isVisible());

  state.data.g_AntArtikler = 0;
  auto g = open(0);
  EXPECT_FALSE(g->vbalExpl_Vareliste->Bars()
                   .Item(QStringLiteral("HANDLINGER"))
                   ->Items()
                   .Item(QString(kHandlingLagreOgSend))
                   ->CanClick());
  EXPECT_EQ(g->FG_Vareliste->Rows(), 1);
  // The status line says why, and keeps saying it when the list takes the focus.
  const QString why = "Ingen varer før første varelevering: Lagre og send er stengt";
  expectStatus(*g, why);
  g->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(g.get(), korvell::test::patienceMs(5000)));
  g->FG_Vareliste_GotFocus();
  expectStatus(*g, why);
  EXPECT_EQ(g->Status->text(), why) << "shown whole";
  korvell::testing::grabToPng(*g, "frmTastatur-no-articles");
}

// The send with stand-ins for the converter and the engine: what they were
// started with and where, the table they read, and the message only when
// this send failed.
class TastaturSendForm : public Tastatur {
 protected:
  void SetUp() override {
    Tastatur::SetUp();
    QDir().mkpath(root.path() + "/pdf");
    QDir().mkpath(root.path() + "/TASTATUR");
    const QString record = QStringLiteral(KORVELL_SOURCE_DIR) + "/tools/standins/record.py";
    for (const char* name : {"zqascii", "qdcwin", "TASTATUR/zqascii"}) {
      ASSERT_TRUE(QFile::copy(record, root.file(name)));
      QFile::setPermissions(root.file(name), QFile::permissions(root.file(name)) | QFile::ExeOwner);
    }
    qputenv("STANDIN_LOG", root.file("runs.log").toUtf8());
  }
  void TearDown() override {
    for (const char* v : {"STANDIN_LOG", "STANDIN_CREATE_QDCWIN", "STANDIN_EXIT_QDCWIN"}) qunsetenv(v);
  }
  void send(frmTastatur& f) {
    auto* bar = f.vbalExpl_Vareliste->Bars().Item(QStringLiteral("HANDLINGER"));
    f.vbalExpl_Vareliste_ItemClick(bar->Items().Item(QString(kHandlingLagreOgSend)));
  }
  // The runs as "name args", each checked to have run in TASTATUR.
  QStringList runs() {
    QFile f(root.file("runs.log"));
    QStringList out;
    if (!f.open(QIODevice::ReadOnly)) return out;
    for (const QString& line : QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts)) {
      QStringList p = line.split('\t');
      EXPECT_EQ(QFileInfo(p.value(1)).canonicalFilePath(),
                QFileInfo(root.file("TASTATUR")).canonicalFilePath());
      p.removeAt(1);
      out << p.join(' ');
    }
    f.remove();
    return out;
  }
};

TEST_F(TastaturSendForm, SaveAndSendPrintsSavesConvertsAndSendsTheTableThenCloses) {
  auto f = open(2);  // meat: 49 keys, device number 5
  f->show();
  dropOn(*f, "300", 0);
  send(*f);
  EXPECT_EQ(opened.size(), 1u);
  QFile table(root.file("TASTATUR/FUCO_TST.TXT"));
  ASSERT_TRUE(table.open(QIODevice::ReadOnly));
  const QByteArray bytes = table.readAll();
  EXPECT_TRUE(bytes.startsWith("0;300\r\n1;\r\n"));
  EXPECT_TRUE(bytes.endsWith("\r\n48;\r\n"));
  EXPECT_EQ(bytes.count("\r\n"), 49);
  QFile devtcp(root.file("TASTATUR/DEVTCP.TXT"));
  ASSERT_TRUE(devtcp.open(QIODevice::ReadOnly));
  EXPECT_EQ(devtcp.readAll(), "127.0.0.1");
  EXPECT_EQ(runs(), QStringList({"zqascii /errZQASCII_ERR.txt /iDEVTCP.TXT /odevtcp DEVTCP.if",
                                 "zqascii /si /t /errZQASCII_ERR.txt /iFUCO_TST.TXT /oFUCO.W05 FUCO.if",
                                 "qdcwin devtcp S FUCO 1 FUCO.W05"}));
  EXPECT_TRUE(messages.messages.empty());
  EXPECT_EQ(f->Status->text(), "Tastaturmalen overført og skrevet ut!");
  EXPECT_EQ(f->g_Fremdriftslinje().Value(), kSendMax);
  EXPECT_EQ(f->g_Fremdriftslinje().Text(), "100%");
  auto* bar = f->vbalExpl_Vareliste->Bars().Item(QStringLiteral("HANDLINGER"));
  EXPECT_TRUE(bar->Items().Item(QString(kHandlingSkrivUtMal))->CanClick());
  EXPECT_FALSE(f->isVisible()) << "the editor closes after the send";
  auto g = open(2);
  EXPECT_EQ(g->tast(0).plu, "300");
}

TEST_F(TastaturSendForm, OnlyThisSendsErrorLogGivesTheMessageAndTheLayoutIsKept) {
  // A log an earlier send left is not this send's failure.
  root.write("TASTATUR/ERR_TAST.LOG", "old");
  auto f = open(0);
  send(*f);
  EXPECT_TRUE(messages.messages.empty());
  EXPECT_EQ(runs().size(), 3);

  qputenv("STANDIN_CREATE_QDCWIN", "ERR_TAST.LOG");
  auto g = open(0);
  dropOn(*g, "12", 3);
  send(*g);
  ASSERT_EQ(messages.messages.size(), 1u);
  EXPECT_EQ(messages.messages[0].title, "FEIL!");
  EXPECT_EQ(messages.messages[0].text, kKeyboardFailed);
  EXPECT_EQ(open(0)->tast(3).plu, "12");

  // An engine that ends with a code and writes no log has failed all the
  // same, and says how it ended.
  qunsetenv("STANDIN_CREATE_QDCWIN");
  qputenv("STANDIN_EXIT_QDCWIN", "3");
  send(*open(0));
  ASSERT_EQ(messages.messages.size(), 2u);
  EXPECT_EQ(messages.messages[1].text, kKeyboardFailed + "\nqdcwin endte med kode 3");
  qunsetenv("STANDIN_EXIT_QDCWIN");
  messages.messages.pop_back();

  // The engine missing: the send says which program could not start.
  QFile::remove(root.file("qdcwin"));
  auto h = open(0);
  send(*h);
  ASSERT_EQ(messages.messages.size(), 2u);
  EXPECT_TRUE(messages.messages[1].text.startsWith(kKeyboardFailed));
  EXPECT_TRUE(messages.messages[1].text.contains("qdcwin"));
}

// "Avslutt Konfigurasjonen" with an article put on a key asks what becomes
// of it: "Ja" saves and sends it, then closes; "Nei" drops it and closes;
// "Avbryt" leaves the editor open with the key as it is. Before the first
// delivery the layout cannot be sent: staff only choose whether to leave.
TEST_F(TastaturSendForm, AvsluttWithChangedKeysAsksWhetherToSaveAndSendDropOrStay) {
  const auto avslutt = [](frmTastatur& f) {
    auto* bar = f.vbalExpl_Vareliste->Bars().Item(QStringLiteral("HANDLINGER"));
    f.vbalExpl_Vareliste_ItemClick(bar->Items().Item(QString(kHandlingAvbrytTastatur)));
  };
  for (const char* svar : {"Avbryt", "Nei", "Ja"}) {
    SCOPED_TRACE(svar);
    auto f = open(2);
    f->show();
    dropOn(*f, "300", 0);
    messages.messages.clear();
    messages.answers = {svar};
    avslutt(*f);
    ASSERT_EQ(messages.messages.size(), 1u);
    EXPECT_EQ(messages.messages[0].title, "Lagre endringer?");
    EXPECT_EQ(messages.messages[0].text,
              "Tastaturet har endringer som ikke er lagret.\r\nVil du lagre dem og sende dem til enheten?");
    EXPECT_EQ(messages.messages[0].button3, "Avbryt");
    const bool stays = std::string(svar) == "Avbryt", sent = std::string(svar) == "Ja";
    EXPECT_EQ(f->isVisible(), stays);
    if (stays) {
      EXPECT_EQ(f->tast(0).plu, "300");
    }
    EXPECT_EQ(runs().size(), sent ? 3 : 0);
    EXPECT_EQ(open(2)->tast(0).plu == "300", sent);
  }
  // Unchanged since it opened (the stored key as loaded): nothing asked.
  messages.messages.clear();
  auto g = open(2);
  g->show();
  avslutt(*g);
  EXPECT_TRUE(messages.messages.empty());
  EXPECT_FALSE(g->isVisible());

  state.data.g_AntArtikler = 0;
  for (const char* svar : {"Nei", "Ja"}) {
    auto h = open(0);
    h->show();
    h->Text_PLU[0]->setText("77");
    messages.messages.clear();
    messages.answers = {svar};
    avslutt(*h);
    ASSERT_EQ(messages.messages.size(), 1u);
    EXPECT_EQ(messages.messages[0].title, "Lukke uten å lagre?");
    EXPECT_EQ(h->isVisible(), std::string(svar) == "Nei");
  }
  EXPECT_TRUE(runs().isEmpty());
}

TEST_F(Tastatur, TheDeviceWindowsActionShowsTheEditorModallyForTheSelectedDevice) {
  state.data.g_AntEnheter = 0;
  konfigTastatur(state, 0);  // no devices: nothing shows, nothing waits

  state.data.g_AntEnheter = 4;
  // A delivery korcom imported after korapp read the articles: the editor
  // lists the articles as stored when it opens.
  state.data.g_Artikler.clear();
  state.data.g_AntArtikler = 0;
  {
    db::Connection c;
    ASSERT_TRUE(c.open(db::databasePath(state.data.programFolder, db::Database::KorCom)));
    ASSERT_TRUE(
        c.executeScript("INSERT INTO tblArtikkelMaster(ArtikkelPLU, ArtikkelNavn, ArtikkelStatus) "
                        "VALUES ('300', 'Laks', '0'), ('12', 'Melk', '0'), ('9', 'Utgått', '1');"))
        << c.lastError().message;
  }
  int keys = -1;
  korvell::testing::onNextModal([&](QWidget* w) {
    auto* f = qobject_cast<frmTastatur*>(w);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->device().navn, "Fisk");
    keys = f->device().pluKeyCount;
    EXPECT_EQ(rows(*f), QStringList({"12 Melk", "300 Laks"}));
    EXPECT_TRUE(f->statusText().isEmpty()) << f->statusText().toStdString();
    auto* bar = f->vbalExpl_Vareliste->Bars().Item(QStringLiteral("HANDLINGER"));
    QTest::mouseClick(bar->Items().Item(QString(kHandlingAvbrytTastatur))->widget(), Qt::LeftButton);
  });
  konfigTastatur(state, 1, images.get());
  EXPECT_EQ(keys, 47);
}

TEST_F(Tastatur, TheDeviceWindowsKeyboardActionOpensTheEditorForItsSelectedDevice) {
  ASSERT_TRUE(nyEnhet_ADO(state.data, {"Disk", "10.0.0.1", "ZQ", "1", "0", "0", "1"})) << state.data.dbFeil;
  ASSERT_TRUE(nyEnhet_ADO(state.data, {"Fiskedisk", "10.0.0.2", "ZQ", "1", "0", "1", "2"}))
      << state.data.dbFeil;
  KorComApp window(state, images.get());
  connectKeyboardAction(window, state, images.get());
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, korvell::test::patienceMs(5000)));
  window.selectDevice(1);
  QString navn;
  int keys = -1;
  korvell::testing::onNextModal([&](QWidget* w) {
    auto* f = qobject_cast<frmTastatur*>(w);
    ASSERT_NE(f, nullptr);
    navn = f->device().navn;
    keys = f->device().pluKeyCount;
    f->vbalExpl_Vareliste_ItemClick(f->vbalExpl_Vareliste->Bars()
                                        .Item(QStringLiteral("HANDLINGER"))
                                        ->Items()
                                        .Item(QString(kHandlingAvbrytTastatur)));
  });
  emit window.actionRequested(QString(kHandlingKonfigTast));
  EXPECT_EQ(navn, "Fiskedisk");
  EXPECT_EQ(keys, 47);
}

}  // namespace
}  // namespace korvell::korapp
