#include "keyconventions.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>

#include "PopupMenus.h"
#include "support/forms.h"

namespace ui = korvell::ui;

namespace {

// A window with a text field and two buttons, as a dialog or as a plain
// window; `named` makes "OK" the form's default button.
struct Window {
  std::unique_ptr<QWidget> window;
  QLineEdit* field;
  QPushButton* ok;
  QPushButton* other;
  Window(bool dialog, bool named) {
    window = dialog ? std::make_unique<QDialog>() : std::make_unique<QWidget>();
    window->resize(260, 90);
    field = new QLineEdit(window.get());
    field->setGeometry(8, 8, 240, 24);
    ok = new QPushButton("OK", window.get());
    ok->setGeometry(8, 48, 110, 30);
    other = new QPushButton("Avbryt", window.get());
    other->setGeometry(130, 48, 110, 30);
    if (named) ok->setDefault(true);
  }
};

// Return presses the push button that has the focus in any window; in a
// text field it presses only a default button the form named, never the
// first button a dialog would pick by itself.
TEST(KeyConventions, ReturnPressesTheFocusedButtonAndInAFieldOnlyANamedDefault) {
  ui::installKeyConventions(*qApp);
  enum class Focus { Ok, Other, Field };
  const struct {
    const char* what;
    bool dialog, named;
    Focus focus;
    int okClicks, otherClicks;
  } cases[] = {
      {"plain window, focus on a button", false, false, Focus::Other, 0, 1},
      {"dialog, focus on a button that is not the default", true, true, Focus::Other, 0, 1},
      {"dialog without a named default, focus in the field", true, false, Focus::Field, 0, 0},
      {"dialog with a named default, focus in the field", true, true, Focus::Field, 1, 0},
      {"plain window, focus in the field", false, false, Focus::Field, 0, 0},
      {"plain window, the first button has the focus", false, false, Focus::Ok, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Window w(c.dialog, c.named);
    QSignalSpy okClicks(w.ok, &QPushButton::clicked), otherClicks(w.other, &QPushButton::clicked);
    w.window->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.window.get(), korvell::test::patienceMs(5000)));
    // A dialog picks its default when it is shown: the focus moves after that.
    w.other->setFocus();
    w.ok->setFocus();
    QWidget* target = c.focus == Focus::Ok      ? static_cast<QWidget*>(w.ok)
                      : c.focus == Focus::Other ? static_cast<QWidget*>(w.other)
                                                : static_cast<QWidget*>(w.field);
    target->setFocus();
    QTest::keyClick(target, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(okClicks.count(), c.okClicks);
    EXPECT_EQ(otherClicks.count(), c.otherClicks);
  }
}

// A window shows which button has the focus from the start, before any Tab.
TEST(KeyConventions, TheFocusedButtonIsDrawnAsFocusedFromTheStart) {
  ui::installKeyConventions(*qApp);
  QImage focused, unfocused;
  for (bool focus : {true, false}) {
    Window w(false, false);
    w.window->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.window.get(), korvell::test::patienceMs(5000)));
    (focus ? static_cast<QWidget*>(w.ok) : static_cast<QWidget*>(w.field))->setFocus();
    QCoreApplication::processEvents();
    (focus ? focused : unfocused) = w.ok->grab().toImage();
    if (focus) korvell::testing::grabToPng(*w.window, "keyconventions_focused_button");
  }
  EXPECT_NE(focused, unfocused) << "a focused button looks like any other";
}

// A popup menu's item, pressed over the accessibility interface, returns to
// the caller first; then the menus close and the item's command runs, as
// after a click. Its command may open a modal window.
TEST(PopupMenu, AnItemsPressRunsAfterTheCallAndClosesTheMenus) {
  QAccessible::setActive(true);
  QWidget form;
  form.resize(200, 100);
  auto* menu = new QMenu("PopMeny", &form);
  QAction* edit = menu->addAction("Rediger &Tekst");
  QMenu* colours = menu->addMenu("Velg Farge");
  QAction* red = colours->addAction("Rød");
  ui::listOpenPopupMenus(&form);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form, korvell::test::patienceMs(5000)));

  const struct {
    QMenu* owner;
    QAction* action;
    const char* name;
  } cases[] = {{menu, edit, "Rediger Tekst"}, {colours, red, "Rød"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    menu->popup(form.mapToGlobal(QPoint(10, 10)));
    if (c.owner == colours) colours->popup(form.mapToGlobal(QPoint(60, 20)));
    QSignalSpy triggered(c.action, &QAction::triggered);
    QAccessibleInterface* owner = QAccessible::queryAccessibleInterface(c.owner);
    ASSERT_NE(owner, nullptr);
    QAccessibleInterface* item = owner->child(0);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->role(), QAccessible::MenuItem);
    EXPECT_EQ(item->text(QAccessible::Name), c.name);
    ASSERT_NE(item->actionInterface(), nullptr);
    item->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(triggered.count(), 0) << "the command runs after the call";
    EXPECT_TRUE(c.owner->isVisible());
    QCoreApplication::processEvents();
    EXPECT_EQ(triggered.count(), 1);
    EXPECT_FALSE(menu->isVisible());
    EXPECT_FALSE(colours->isVisible());
  }
}

}  // namespace
