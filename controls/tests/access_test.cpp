// The button as a screen reader sees it: role by mode, the caption as name,
// pressed / checked / disabled states, and the press action clicking it.
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QSignalSpy>

#include "buttonfixture.h"

namespace korvell {
namespace {

class ButtonAccessTest : public ButtonTest {
 protected:
  void SetUp() override {
    ButtonTest::SetUp();
    QAccessible::setActive(true);
  }
};

TEST_F(ButtonAccessTest, RoleNameAndPressActionPerMode) {
  struct Case {
    std::int32_t mode;
    QAccessible::Role role;
    QString action;
    bool checkedAfterPress;
  };
  const Case cases[] = {
      {0, QAccessible::Button, QAccessibleActionInterface::pressAction(), false},
      {1, QAccessible::CheckBox, QAccessibleActionInterface::toggleAction(), true},
      {2, QAccessible::RadioButton, QAccessibleActionInterface::toggleAction(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    obButtons_H* b = make(90, 26, QStringLiteral("ob%1").arg(c.mode));
    b->Mode(c.mode);
    b->Caption(QStringLiteral("&Lagre && send"));
    show();
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(b);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), c.role);
    EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Lagre & send"));
    EXPECT_FALSE(a->state().checked);
    EXPECT_EQ(a->state().checkable, c.mode != 0);
    QAccessibleActionInterface* act = a->actionInterface();
    ASSERT_NE(act, nullptr);
    ASSERT_TRUE(act->actionNames().contains(c.action));
    QSignalSpy clicks(b, &obButtons_H::Click);
    act->doAction(c.action);
    EXPECT_EQ(clicks.count(), 0) << "the press runs after the call";
    QCoreApplication::processEvents();
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_EQ(b->Value(), c.checkedAfterPress);
    EXPECT_EQ(a->state().checked, c.checkedAfterPress);
  }
}

TEST_F(ButtonAccessTest, HeldAndDisabledStates) {
  obButtons_H* b = make(90, 26);
  b->Caption(QStringLiteral("OK"));
  show();
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(b);
  ASSERT_NE(a, nullptr);
  EXPECT_FALSE(a->state().pressed);
  b->previewState(true, true);
  EXPECT_TRUE(a->state().pressed);
  b->previewState(false, false);

  b->Enabled(false);
  EXPECT_TRUE(a->state().disabled);
  EXPECT_FALSE(a->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
  QSignalSpy clicks(b, &obButtons_H::Click);
  a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  QCoreApplication::processEvents();
  EXPECT_EQ(clicks.count(), 0);
}

}  // namespace
}  // namespace korvell
