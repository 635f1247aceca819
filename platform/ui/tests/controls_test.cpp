#include <QLabel>
#include <QMimeData>
#include <QSignalSpy>
#include <QTextBlock>

#include "ImageList.h"
#include "RichTextBox.h"
#include "TabControl.h"
#include "ole.h"
#include "sstab_style.h"
#include "support/forms.h"

namespace ui = korvell::ui;

namespace {

TEST(FormUnits, TwipsColoursAndControlNames) {
  EXPECT_EQ(ui::twipsToPixels(4140), 276);
  EXPECT_EQ(ui::twipsToPixels(7), 0);
  EXPECT_EQ(ui::twipsToPixels(8), 1);
  EXPECT_EQ(ui::oleColor(ui::kDialogBackColor), QColor(214, 227, 252));
  EXPECT_EQ(ui::toOleColor(QColor(214, 227, 252)), 16573398u);
  QPalette pal;
  pal.setColor(QPalette::Highlight, QColor(1, 2, 3));
  EXPECT_EQ(ui::oleColor(ui::kSysHighlight, pal), QColor(1, 2, 3));
  QLabel label("Enhetsnavn:");
  ui::setControlName(&label, "Label_enhNavn");
  EXPECT_EQ(label.objectName(), "Label_enhNavn");
  EXPECT_EQ(label.accessibleDescription(), "Label_enhNavn");
}

TEST(ImageList, KeepsNumberedPicturesAtItsSize) {
  ui::ImageList list(16);
  QPixmap big(64, 40);
  big.fill(Qt::red);
  list.setPicture(3, big);
  EXPECT_EQ(list.Picture(3).size(), QSize(16, 16));
  EXPECT_TRUE(list.Picture(2).isNull());
  EXPECT_EQ(list.ListCount(), 1);
  list.setPicture(3, QPixmap());
  EXPECT_FALSE(list.has(3));
}

TEST(RichTextBox, LinesEndInCrLfAtItsBoundary) {
  ui::RichTextBox box;
  box.setText("Lettmelk\r\n1 liter\r\n");
  EXPECT_EQ(box.Text(), "Lettmelk\r\n1 liter\r\n");
  EXPECT_EQ(box.document()->blockCount(), 3);
  box.setText("a\nb\rc");
  EXPECT_EQ(box.Text(), "a\r\nb\r\nc");
  // Select everything as the forms do (start 0, length of the text with its
  // CR LF pairs) and centre it.
  box.setSelStart(0);
  box.setSelLength(int(box.Text().size()));
  EXPECT_EQ(box.SelText(), "a\r\nb\r\nc");
  box.setSelAlignment(2);
  for (QTextBlock b = box.document()->begin(); b.isValid(); b = b.next())
    EXPECT_EQ(b.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
  EXPECT_EQ(box.SelAlignment(), 2);
}

TEST(RichTextBox, LockedKeysTakeDropsOnlyForTheForm) {
  QWidget form;
  form.resize(200, 120);
  auto* key = new ui::RichTextBox(&form);
  key->setGeometry(10, 10, 67, 41);
  key->setText("1");
  key->setSelStart(0);
  key->setSelLength(1);
  key->setSelFontName("MS Serif");
  key->setSelFontSize(20);
  key->setSelAlignment(2);
  key->setBackColor(0xFFFFFF);
  key->setLocked(true);
  key->setOLEDropMode(1);
  EXPECT_TRUE(key->acceptDrops());
  QSignalSpy drops(key, &ui::RichTextBox::OLEDragDrop);
  QObject::connect(key, &ui::RichTextBox::OLEDragOver, [](const QMimeData*, int& effect) { effect = 3; });
  QMimeData data;
  data.setText("1205\tOst");
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, {});
  QApplication::sendEvent(key->viewport(), &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, {});
  QApplication::sendEvent(key->viewport(), &drop);
  EXPECT_EQ(drops.count(), 1);
  EXPECT_EQ(key->Text(), "1") << "the box inserts nothing of its own";
  // The user cannot type into a locked key; the program still writes it.
  QTest::keyClicks(key, "x");
  EXPECT_EQ(key->Text(), "1");
  key->setText("Ost\r\n1 kg\r\n");
  EXPECT_EQ(key->Text(), "Ost\r\n1 kg\r\n");
  key->setSelStart(0);
  key->setSelLength(int(key->Text().size()));
  key->setSelFontSize(9);
  key->setSelAlignment(2);
  key->setSelStart(0);
  EXPECT_EQ(key->BackColor(), 0xFFFFFFu);
  korvell::testing::grabToPng(form, "richtextbox_key");
}

// A settings-like tab control: three tabs, a label on the first page.
struct Tabs {
  QWidget form;
  ui::TabControl* tabs = new ui::TabControl(&form);
  Tabs() {
    form.resize(640, 350);
    tabs->setGeometry(8, 8, 623, 329);
    tabs->setTabCaption(0, "Font og tekst");
    tabs->setTabCaption(1, "KorCom Instillinger");
    tabs->setTabCaption(2, "Tekster");
    auto* l = new QLabel("HeaderZQ", tabs->page(0));
    l->move(20, 20);
  }
  QColor pixel(const QImage& shot, QPoint inTabs) const {
    return shot.pixelColor(tabs->mapTo(&form, inTabs));
  }
};

TEST(TabPainter, ButtonFaceAreasTakeTheDialogColour) {
  Tabs t;
  t.form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&t.form, korvell::test::patienceMs(5000)));
  const QColor face = t.tabs->palette().color(QPalette::Button);
  const QPoint pageSpot(300, 200), tabSpot = t.tabs->tabRect(1).center() + QPoint(0, 6),
                                   tabEdge = t.tabs->tabRect(0).topLeft() + QPoint(3, 0);
  QImage before = t.form.grab().toImage();
  ASSERT_EQ(t.pixel(before, pageSpot), face);
  const QColor edge = t.pixel(before, tabEdge);
  ASSERT_NE(edge, face);

  ui::SetTabStyle(t.tabs, 0);
  ui::SetTabSolidColor(t.tabs, ui::kDialogBackColor);
  ui::HookTab(t.tabs);
  ui::HookTab(t.tabs);
  EXPECT_EQ(ui::tabProperty(t.tabs, "Hooked"), -1);
  EXPECT_EQ(t.tabs->findChildren<QObject*>(QString(), Qt::FindDirectChildrenOnly).size(),
            t.tabs->children().size());
  t.tabs->update();
  QImage after = t.form.grab().toImage();
  korvell::testing::grabToPng(t.form, "tabpainter_settings");
  const QColor blue(214, 227, 252);
  EXPECT_EQ(t.pixel(after, pageSpot), blue) << "inside the page";
  EXPECT_EQ(t.pixel(after, tabSpot), blue) << "inside a tab";
  EXPECT_EQ(t.pixel(after, tabEdge), edge) << "the control's lines keep their colour";
  // The other pages show the same ground.
  t.tabs->setTab(2);
  EXPECT_EQ(t.pixel(t.form.grab().toImage(), pageSpot), blue);
}

TEST(TabPainter, ASecondHookChangesNothingAndSystemColoursAreTakenAtOnce) {
  Tabs t;
  ui::HookTab(t.tabs);
  const int filters = int(t.tabs->children().size());
  ui::HookTab(t.tabs);
  EXPECT_EQ(int(t.tabs->children().size()), filters);
  QPalette pal = t.tabs->palette();
  pal.setColor(QPalette::Button, QColor(10, 20, 30));
  t.tabs->setPalette(pal);
  ui::SetTabSolidColor(t.tabs, ui::kSysButtonFace);
  EXPECT_EQ(ui::tabProperty(t.tabs, "MySolidColor"), 10 | (20 << 8) | (30 << 16));
  pal.setColor(QPalette::Button, QColor(99, 99, 99));
  t.tabs->setPalette(pal);
  EXPECT_EQ(ui::tabProperty(t.tabs, "MySolidColor"), 10 | (20 << 8) | (30 << 16));
}

// Styles 1 to 3: a tiled picture, a gradient either way, and a gradient whose
// colours fade up and down; the control's own lines keep their colours.
TEST(TabPainter, PictureGradientAndFadingGradientFillTheButtonFaceAreas) {
  Tabs t;
  t.form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&t.form, korvell::test::patienceMs(5000)));
  const QPoint tabEdge = t.tabs->tabRect(0).topLeft() + QPoint(3, 0);
  const QColor edge = t.pixel(t.form.grab().toImage(), tabEdge);
  ui::HookTab(t.tabs);

  // A 2 x 2 picture, red and blue on the first row, green and white below.
  QImage pic(2, 2, QImage::Format_RGB32);
  pic.setPixelColor(0, 0, Qt::red);
  pic.setPixelColor(1, 0, Qt::blue);
  pic.setPixelColor(0, 1, Qt::green);
  pic.setPixelColor(1, 1, Qt::white);
  t.tabs->setProperty("MyPicture", QPixmap::fromImage(pic));
  ui::SetTabStyle(t.tabs, 1);
  QImage shot = t.form.grab().toImage();
  korvell::testing::grabToPng(t.form, "tabpainter_style1_picture");
  for (const QPoint at : {QPoint(300, 200), QPoint(301, 200), QPoint(300, 201), QPoint(301, 201)})
    EXPECT_EQ(t.pixel(shot, at), pic.pixelColor(at.x() % 2, at.y() % 2)) << at.x() << "," << at.y();
  EXPECT_EQ(t.pixel(shot, tabEdge), edge);

  // Red (0x0000FF) to blue (0xFF0000), left to right and then top to bottom.
  t.tabs->setProperty("MyGradientColor1", 0x0000FF);
  t.tabs->setProperty("MyGradientColor2", 0xFF0000);
  ui::SetTabStyle(t.tabs, 2);
  shot = t.form.grab().toImage();
  korvell::testing::grabToPng(t.form, "tabpainter_style2_gradient");
  const QColor left = t.pixel(shot, {10, 200}), right = t.pixel(shot, {610, 200});
  EXPECT_GT(left.red(), 230);
  EXPECT_LT(left.blue(), 25);
  EXPECT_GT(right.blue(), 230);
  EXPECT_LT(right.red(), 25);
  EXPECT_EQ(t.pixel(shot, {300, 100}), t.pixel(shot, {300, 300})) << "the colour runs across only";
  EXPECT_EQ(t.pixel(shot, tabEdge), edge);
  t.tabs->setProperty("MyGradientDir", 1);
  t.tabs->update();
  shot = t.form.grab().toImage();
  korvell::testing::grabToPng(t.form, "tabpainter_style2_gradient_down");
  EXPECT_EQ(t.pixel(shot, {10, 200}), t.pixel(shot, {610, 200})) << "the colour runs down only";
  EXPECT_GT(t.pixel(shot, {300, 320}).blue(), t.pixel(shot, {300, 60}).blue());

  // Fading: both colours black, so the ground shows the level in red and green.
  t.tabs->setProperty("MyGradientColor1", 0);
  t.tabs->setProperty("MyGradientColor2", 0);
  t.tabs->setProperty("MyFadeTime", 10);
  ui::SetTabStyle(t.tabs, 3);
  QTRY_VERIFY_WITH_TIMEOUT(ui::tabFadeLevel(t.tabs) >= 100, korvell::test::patienceMs(10000));
  const int level = ui::tabFadeLevel(t.tabs);
  shot = t.form.grab().toImage();
  korvell::testing::grabToPng(t.form, "tabpainter_style3_fading");
  EXPECT_EQ(t.pixel(shot, {300, 200}), QColor(level, level, 0)) << level;
  EXPECT_EQ(t.pixel(shot, tabEdge), edge);
  // Back to a solid colour: the fade stops.
  ui::SetTabStyle(t.tabs, 0);
  ui::SetTabSolidColor(t.tabs, ui::kDialogBackColor);
  QTest::qWait(30);
  const int stopped = ui::tabFadeLevel(t.tabs);
  QTest::qWait(30);
  EXPECT_EQ(ui::tabFadeLevel(t.tabs), stopped);
  EXPECT_EQ(t.pixel(t.form.grab().toImage(), {300, 200}), QColor(214, 227, 252));
}

TEST(TabPainter, TheFadeBouncesBetweenNoneAndFull) {
  ui::TabFade f;
  std::vector<int> levels;
  for (int i = 0; i < 52; ++i) {
    f.step(10);
    levels.push_back(f.level);
  }
  EXPECT_EQ(levels[0], 10);
  EXPECT_EQ(levels[24], 250);
  EXPECT_EQ(levels[25], 255);
  EXPECT_EQ(levels[26], 245);
  EXPECT_EQ(levels[50], 5);
  EXPECT_EQ(levels[51], 0);
  EXPECT_TRUE(f.rising);
  f.step(10);
  EXPECT_EQ(f.level, 10);
  // Red and green move by the level, blue by its own share; all stay 0 to 255.
  EXPECT_EQ(ui::FadeColor(0x604020, 10), 0x654A2Au);
  EXPECT_EQ(ui::FadeColor(0xC0F0F8, 255), 0xFFFFFFu);
  EXPECT_EQ(ui::FadeColor(0x604020, -100), 0x2E0000u);
}

TEST(TabControl, ClickReportsThePreviousTab) {
  Tabs t;
  t.form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&t.form, korvell::test::patienceMs(5000)));
  QSignalSpy spy(t.tabs, &ui::TabControl::Click);
  QTest::mouseClick(t.tabs, Qt::LeftButton, {}, t.tabs->tabRect(2).center());
  EXPECT_EQ(t.tabs->Tab(), 2);
  ASSERT_EQ(spy.count(), 1);
  EXPECT_EQ(spy.at(0).at(0).toInt(), 0);
  EXPECT_FALSE(t.tabs->page(0)->isVisible());
  EXPECT_TRUE(t.tabs->page(2)->isVisible());
}

}  // namespace
