#include "windowfocus.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QWindow>

#include "ExplorerBar.h"
#include "RichTextBox.h"
#include "support/forms.h"
#include "support/waits.h"

namespace ui = korvell::ui;
using korvell::testing::grabToPng;
using korvell::testing::onNextModal;

namespace {

bool waitFor(const std::function<bool()>& done) {
  return QTest::qWaitFor(done, korvell::test::patienceMs(5000));
}

}  // namespace

// A window opens with the keyboard focus on the first control of its tab
// order that Tab could reach: not on a label, a hidden or disabled control,
// nor on the column of an explorer bar, which would show no focus.
TEST(WindowFocus, AWindowOpensWithTheFocusOnItsFirstControl) {
  ui::installWindowFocus(*qApp);
  struct Case {
    const char* what;
    bool dialog;
    bool reordered;  // the last button made first by the tab order
  } cases[] = {
      {"plain window", false, false},
      {"dialog", true, false},
      {"window whose tab order puts a later button first", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<QWidget> window = c.dialog ? std::make_unique<QDialog>() : std::make_unique<QWidget>();
    window->resize(300, 200);
    auto* bar = new ui::ExplorerBar(window.get());
    bar->setGeometry(0, 0, 100, 200);
    new QLabel("Navn", window.get());
    auto* hidden = new QPushButton("Skjult", window.get());
    hidden->hide();
    auto* disabled = new QPushButton("Av", window.get());
    disabled->setEnabled(false);
    auto* field = new QLineEdit(window.get());
    field->setGeometry(110, 10, 150, 24);
    auto* last = new QPushButton("Lukk", window.get());
    last->setGeometry(110, 50, 100, 30);
    if (c.reordered) QWidget::setTabOrder(last, field);
    QWidget* expected = c.reordered ? static_cast<QWidget*>(last) : field;
    EXPECT_EQ(ui::firstControl(window.get()), expected);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get(), korvell::test::patienceMs(5000)));
    EXPECT_EQ(QApplication::focusWidget(), expected);
    // Given as by a key, so that the style marks it.
    EXPECT_TRUE(window->testAttribute(Qt::WA_KeyboardFocusChange));
  }
}

// A message box without a parent, opened from the window in front, stands
// for that window, and when it closes the focus goes back there, to the
// control that had it, also when the window's focus moved meanwhile.
TEST(WindowFocus, ADialogGivesTheFocusBackToTheControlOfTheWindowThatOpenedIt) {
  ui::installWindowFocus(*qApp);
  QWidget behind;
  behind.setWindowTitle("behind");
  behind.resize(200, 120);
  auto* behindButton = new QPushButton("Enheter", &behind);
  behindButton->move(10, 10);
  QWidget front;
  front.setWindowTitle("front");
  front.resize(300, 160);
  auto* first = new QPushButton("Første", &front);
  first->move(10, 10);
  auto* left = new QPushButton("Send", &front);
  left->move(10, 60);
  behind.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&behind, korvell::test::patienceMs(5000)));
  front.show();
  front.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&front, korvell::test::patienceMs(5000)));
  left->setFocus(Qt::TabFocusReason);
  ASSERT_EQ(QApplication::focusWidget(), left);

  QDialog box;  // as visMelding's box: no parent
  auto* ok = new QPushButton("OK", &box);
  QObject::connect(ok, &QPushButton::clicked, &box, &QDialog::accept);
  QWindow* transientParent = nullptr;
  onNextModal([&](QWidget* w) {
    transientParent = w->windowHandle()->transientParent();
    // Something in the opener moves its focus while the box is up.
    first->setFocus(Qt::OtherFocusReason);
    QTest::mouseClick(ok, Qt::LeftButton);
  });
  box.exec();
  EXPECT_EQ(transientParent, front.windowHandle());
  EXPECT_TRUE(waitFor([&] { return QApplication::activeWindow() == &front; }))
      << "active: "
      << (QApplication::activeWindow() ? QApplication::activeWindow()->windowTitle().toStdString()
                                       : std::string("none"));
  EXPECT_TRUE(waitFor([&] { return QApplication::focusWidget() == left; }));
  EXPECT_EQ(front.focusWidget(), left);
}

// The focused control shows the style's focus frame, solid enough to be seen:
// a push button and a check box where the style draws its focus rectangle,
// and a text field and a rich text box without a frame of their own (the
// keyboard editor's key fields).
TEST(WindowFocus, TheFocusedControlShowsTheFocusFrame) {
  ui::installWindowFocus(*qApp);
  QWidget window;
  window.resize(360, 140);
  QPalette pal = window.palette();
  pal.setColor(QPalette::Window, QColor(0xD6, 0xE3, 0xFC));
  window.setPalette(pal);
  auto* button = new QPushButton("Innstillinger", &window);
  button->setGeometry(10, 10, 130, 56);
  auto* plu = new QLineEdit("0012", &window);
  plu->setFrame(false);
  plu->setAlignment(Qt::AlignCenter);
  plu->setGeometry(160, 10, 66, 17);
  auto* key = new ui::RichTextBox(&window);
  key->setFrameShape(QFrame::NoFrame);
  key->setText("Tast 5");
  key->setGeometry(240, 10, 66, 41);
  auto* search = new QLineEdit(&window);
  search->setGeometry(10, 76, 100, 24);
  auto* type = new QComboBox(&window);
  type->addItems({"ZQ", "PV"});
  type->setGeometry(10, 106, 100, 24);
  auto* other = new QPushButton("Annen", &window);
  other->setGeometry(160, 70, 100, 30);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window, korvell::test::patienceMs(5000)));
  const QColor frame = window.palette().color(QPalette::Active, QPalette::Highlight).darker(125);
  // Pixels of the frame's colour, `inset` pixels or more inside the edge.
  const auto framePixels = [&](QWidget* w, int inset) {
    const QImage image = w->grab().toImage();
    int n = 0;
    for (int y = inset; y < image.height() - inset; ++y) {
      for (int x = inset; x < image.width() - inset; ++x) {
        const QColor c = image.pixelColor(x, y);
        if (std::abs(c.red() - frame.red()) < 12 && std::abs(c.green() - frame.green()) < 12 &&
            std::abs(c.blue() - frame.blue()) < 12)
          ++n;
      }
    }
    return n;
  };
  // The platform's style tints the outline of a focused button, text field
  // or combo box at its edge, one pixel wide: the frame is counted inside
  // that. The fields without a frame show nothing of their own.
  const struct {
    QWidget* control;
    int inset;
  } controls[] = {{button, 2}, {plu, 0}, {key, 0}, {search, 1}, {type, 1}};
  for (const auto& [control, inset] : controls) {
    SCOPED_TRACE(control->metaObject()->className());
    other->setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();
    const int without = framePixels(control, inset);
    control->setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();
    const int with = framePixels(control, inset);
    // At least the frame's two long sides, drawn whole.
    EXPECT_GE(with - without, 2 * control->width() - 20) << "with " << with << ", without " << without;
    if (control == plu) grabToPng(window, "windowfocus_focus_frame_text_field");
  }
  button->setFocus(Qt::TabFocusReason);
  QCoreApplication::processEvents();
  grabToPng(window, "windowfocus_focus_frame_button");
  // The box repaints whole when the focus comes and goes, not only around
  // its caret, or the frame would not show on the screen.
  struct PaintedArea : QObject {
    QRegion painted;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint) painted += static_cast<QPaintEvent*>(e)->region();
      return false;
    }
  } area;
  key->viewport()->installEventFilter(&area);
  for (QWidget* next : {static_cast<QWidget*>(key), static_cast<QWidget*>(other)}) {
    area.painted = QRegion();
    next->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(waitFor([&] { return (QRegion(key->viewport()->rect()) - area.painted).isEmpty(); }))
        << (next == key ? "taking" : "losing") << " the focus repainted "
        << area.painted.boundingRect().width() << " x " << area.painted.boundingRect().height();
  }
}
