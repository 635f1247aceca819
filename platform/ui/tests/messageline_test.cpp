// A status or message line shows its whole text: in its place while the
// text fits, wider up to its limit, then wrapped and taller.
#include "messageline.h"

#include <QLabel>
#include <QWidget>

#include "support/forms.h"

namespace ui = korvell::ui;

namespace {

TEST(MessageLine, KeepsItsPlaceWidensThenWrapsAndAlwaysShowsTheWholeText) {
  QWidget form;
  form.resize(600, 300);
  QLabel line(&form);
  const QRect placed(50, 10, 200, 16);
  line.setGeometry(placed);
  const int maxRight = 590;
  const QFontMetrics fm = line.fontMetrics();
  const auto wholeOnOneLine = [&](const QString& text) {
    return !line.wordWrap() && fm.horizontalAdvance(text) <= line.contentsRect().width();
  };
  const struct {
    const char* what;
    QString text;
  } cases[] = {
      {"short", "Lagret"},
      {"wider", QString("ord ").repeated(15).trimmed()},
      {"wrapped", QString("ord ").repeated(150).trimmed()},
      {"lines", "en\nto\ntre\nfire\nfem"},
      {"short again", "Lagret"},
      {"empty", QString()},
  };
  for (const auto& c : cases) {
    ui::showWholeText(line, c.text, placed.size(), maxRight);
    EXPECT_EQ(line.text(), c.text) << c.what;
    EXPECT_EQ(line.pos(), placed.topLeft()) << c.what;
    EXPECT_LE(line.geometry().right(), maxRight) << c.what;
    EXPECT_GE(line.width(), placed.width()) << c.what;
    EXPECT_GE(line.height(), placed.height()) << c.what;
    if (line.wordWrap()) {
      EXPECT_GE(line.height(), line.heightForWidth(line.width())) << c.what;
    } else {
      EXPECT_GE(line.height(), line.sizeHint().height()) << c.what;
      if (!c.text.contains('\n')) {
        EXPECT_TRUE(wholeOnOneLine(c.text)) << c.what;
      }
    }
  }
  // Each kind of text as it shows.
  ui::showWholeText(line, "Lagret", placed.size(), maxRight);
  EXPECT_EQ(line.size(), placed.size());
  ui::showWholeText(line, QString("ord ").repeated(15).trimmed(), placed.size(), maxRight);
  EXPECT_FALSE(line.wordWrap());
  EXPECT_GT(line.width(), placed.width());
  ui::showWholeText(line, QString("ord ").repeated(150).trimmed(), placed.size(), maxRight);
  EXPECT_TRUE(line.wordWrap());
  EXPECT_EQ(line.x() + line.width(), maxRight);
  EXPECT_GT(line.height(), 2 * placed.height());
}

}  // namespace
