// The painted balloon: fill, outline, shadows, picture and text, drawn by the
// painting code alone and by the library's own windows.
#include <QPainter>

#include "balloon.h"
#include "harness.h"
#include "styles.h"

namespace korvell::hoverly::test {
namespace {

constexpr ColorRef kPaleYellow = 0x00E0FFFF;  // 0x00BBGGRR
constexpr ColorRef kBlue = 0x00FF0000;
constexpr ColorRef kRed = 0x000000FF;
constexpr ColorRef kBlack = 0;
const QColor kFrame(64, 64, 64);

BalloonLook look() {
  BalloonLook l = readLook(ToolTipStyleObject());
  l.balloonColor = kPaleYellow;
  l.textColor = kBlack;
  return l;
}

QImage paint(const QString& text, const BalloonLook& l) {
  const QSize size = balloonLayout(GetTextSize(text, l), l).window;
  QImage image(size, QImage::Format_RGB32);
  image.fill(Qt::magenta);  // anything the painting leaves out shows
  QPainter painter(&image);
  DrawToolTip(painter, text, l);
  return image;
}

// A palette colour as it lands in a picture (8 bits a channel).
QColor systemColor(QPalette::ColorRole role) {
  return QColor(QApplication::palette().color(role).rgb());
}

bool hasColor(const QImage& image, QColor color) {
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (image.pixelColor(x, y) == color) return true;
    }
  }
  return false;
}

TEST(BalloonPaint, FillsTheRoundedBalloonAndFramesItInDarkGrey) {
  const QImage image = paint("Lagre endringene", look());
  image.save(grabPath("painted_default"));
  const int w = image.width(), h = image.height();
  EXPECT_EQ(pixel(image, w / 2, 0), kFrame);
  EXPECT_EQ(pixel(image, w / 2, h - 1), kFrame);
  EXPECT_EQ(pixel(image, 0, h / 2), kFrame);
  EXPECT_EQ(pixel(image, w - 1, h / 2), kFrame);
  EXPECT_EQ(pixel(image, w - 3, h / 2), toQColor(kPaleYellow));
  EXPECT_EQ(pixel(image, 0, 0), toQColor(DefaultBalloonColor())) << "a rounded corner shows the background";
  EXPECT_TRUE(hasColor(image, QColor(0, 0, 0))) << "the text";
  EXPECT_FALSE(hasColor(image, Qt::magenta));

  BalloonLook square = look();
  square.curveIndex = 0;
  EXPECT_EQ(pixel(paint("Lagre", square), 0, 0), kFrame);
}

TEST(BalloonPaint, ShadowsLieBesideBalloonAndText) {
  BalloonLook l = look();
  l.balloonShadow = {kBlue, 3, -2, true};
  const QImage image = paint("Lagre endringene", l);
  image.save(grabPath("painted_balloon_shadow"));
  const int w = image.width(), h = image.height();
  EXPECT_EQ(pixel(image, w - 1, h / 2), toQColor(kBlue)) << "shadow to the right";
  EXPECT_EQ(pixel(image, w / 2, 0), toQColor(kBlue)) << "and above";
  EXPECT_EQ(pixel(image, w / 2, 2), kFrame) << "the balloon starts 2 lower";
  EXPECT_EQ(pixel(image, 1, 0), toQColor(DefaultBalloonColor())) << "beside both";

  l = look();
  l.textShadow = {kRed, 1, 1, true};
  const QImage text = paint("Lagre endringene", l);
  text.save(grabPath("painted_text_shadow"));
  EXPECT_TRUE(hasColor(text, toQColor(kRed)));
  EXPECT_TRUE(hasColor(text, QColor(0, 0, 0)));
}

TEST(BalloonPaint, FillsWithAPictureTiledFromTheWindowOrWithColoursAsGiven) {
  QImage tile(2, 2, QImage::Format_RGB32);
  tile.setPixelColor(0, 0, Qt::red);
  tile.setPixelColor(1, 0, Qt::green);
  tile.setPixelColor(0, 1, Qt::blue);
  tile.setPixelColor(1, 1, Qt::yellow);
  BalloonLook l = look();
  l.leftMargin = l.rightMargin = l.topMargin = l.bottomMargin = 20;
  l.image = QPixmap::fromImage(tile);
  const QImage image = paint("", l);
  ASSERT_EQ(image.size(), QSize(40, 40));
  for (const QPoint p : {QPoint(10, 10), QPoint(11, 10), QPoint(10, 11), QPoint(21, 31), QPoint(30, 5)}) {
    EXPECT_EQ(pixel(image, p.x(), p.y()), tile.pixelColor(p.x() % 2, p.y() % 2)) << p.x() << "," << p.y();
  }
  EXPECT_EQ(pixel(image, 20, 0), kFrame);

  // A colour with the top bit set is not a system colour here: its low bytes count.
  l.image = QPixmap();
  l.balloonColor = 0x80000018;
  EXPECT_EQ(pixel(paint("", l), 20, 20), QColor(24, 0, 0));
}

class LibraryBalloon : public FormTest {
 protected:
  // Shows the balloon of `control` and grabs it.
  QImage showAndGrab(QWidget* control) {
    askForToolTip(control, {100, 100});
    const auto shown = shownBalloons();
    EXPECT_EQ(shown.size(), 1u);
    if (shown.empty()) return {};
    QImage image = shown[0]->grab().toImage();
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(control, &leave);
    return image;
  }
};

TEST_F(LibraryBalloon, PaintsTheDefaultLookInTheSystemTooltipColours) {
  const QImage image = showAndGrab(form->Text_vektnavn);
  ASSERT_FALSE(image.isNull());
  image.save(grabPath("library_default"));
  const BalloonLook defaults = readLook(ToolTipStyleObject());
  const QString text = form->toolTips->Item("Text_vektnavn")->Text();
  EXPECT_EQ(image.size(), balloonLayout(GetTextSize(text, defaults), defaults).window);
  EXPECT_EQ(pixel(image, image.width() / 2, 0), kFrame);
  EXPECT_EQ(pixel(image, image.width() - 3, image.height() / 2), systemColor(QPalette::ToolTipBase));
  EXPECT_TRUE(hasColor(image, systemColor(QPalette::ToolTipText)));
}

TEST_F(LibraryBalloon, ANewStylePaintsLikeNoneAndAStyleChangeShowsAtTheNextPaint) {
  auto style = registry.create<ToolTipStyle>(kToolTipStyleClass);
  ASSERT_TRUE(style);
  const QString text = form->toolTips->Item("Check_ESS")->Text();
  const QImage plain = showAndGrab(form->Check_ESS);
  form->toolTips->Item("Check_ESS")->setStyle(style);
  EXPECT_EQ(showAndGrab(form->Check_ESS), plain);

  style->TextStyle()->setColor(kRed);
  EXPECT_TRUE(hasColor(showAndGrab(form->Check_ESS), toQColor(kRed)));
  EXPECT_FALSE(hasColor(plain, toQColor(kRed)));

  // Both shadows at their default offsets: 4 pixels more each way.
  style->BalloonStyle()->Shadow()->setVisible(true);
  style->TextStyle()->Shadow()->setVisible(true);
  const QImage shadowed = showAndGrab(form->Check_ESS);
  shadowed.save(grabPath("library_shadows"));
  EXPECT_EQ(shadowed.size(), plain.size() + QSize(4, 4));
  EXPECT_EQ(pixel(shadowed, shadowed.width() - 1, shadowed.height() / 2), systemColor(QPalette::Dark));
}

}  // namespace
}  // namespace korvell::hoverly::test
