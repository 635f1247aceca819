// Keyboard, mouse, hover and focus through real Qt events; the option groups
// of two containers, also when a member is destroyed.
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include "buttonfixture.h"

namespace korvell {
namespace {

// Records the control's events in the order they are raised, while it lives.
struct EventLog {
  QObject alive;
  explicit EventLog(obButtons_H* b) {
    QObject::connect(b, &obButtons_H::MouseDown, &alive,
                     [this](std::int16_t& btn, std::int16_t&, float&, float&) {
                       log << QString("MouseDown(%1)").arg(btn);
                     });
    QObject::connect(
        b, &obButtons_H::MouseUp, &alive,
        [this](std::int16_t& btn, std::int16_t&, float&, float&) { log << QString("MouseUp(%1)").arg(btn); });
    QObject::connect(b, &obButtons_H::KeyDown, &alive,
                     [this](std::int16_t& k, std::int16_t&) { log << QString("KeyDown(%1)").arg(k); });
    QObject::connect(b, &obButtons_H::KeyUp, &alive,
                     [this](std::int16_t& k, std::int16_t&) { log << QString("KeyUp(%1)").arg(k); });
    QObject::connect(b, &obButtons_H::KeyPress, &alive,
                     [this](std::int16_t& k) { log << QString("KeyPress(%1)").arg(k); });
    QObject::connect(b, &obButtons_H::Click, &alive, [this] { log << "Click"; });
    QObject::connect(b, &obButtons_H::DoubleClick, &alive,
                     [this](std::int16_t& btn) { log << QString("DoubleClick(%1)").arg(btn); });
    QObject::connect(b, &obButtons_H::MouseOnButton, &alive,
                     [this](bool& on) { log << QString("MouseOnButton(%1)").arg(on ? "true" : "false"); });
  }
  QStringList log;
};

void mouse(QWidget* w, QEvent::Type type, Qt::MouseButton button) {
  const QPointF local(5, 5);
  QMouseEvent e(type, local, w->mapToGlobal(local), button,
                type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button), Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

void key(QWidget* w, QEvent::Type type, int k, const QString& text = QString()) {
  QKeyEvent e(type, k, Qt::NoModifier, text);
  QApplication::sendEvent(w, &e);
}

class ObButtonsInput : public ButtonTest {
 protected:
  void SetUp() override {
    ButtonTest::SetUp();
    b = make(80, 24);
    show();
  }
  obButtons_H* b = nullptr;
};

TEST_F(ObButtonsInput, SpaceClicksBeforeKeyUpOnlyForCommandButtons) {
  const char* expected[] = {"KeyDown(32) KeyPress(32) Click KeyUp(32)",
                            "KeyDown(32) KeyPress(32) KeyUp(32) Click",
                            "KeyDown(32) KeyPress(32) KeyUp(32) Click"};
  for (int mode : {0, 1, 2}) {
    b->Mode(mode);
    b->Value(false);
    EventLog events(b);
    key(b, QEvent::KeyPress, Qt::Key_Space, " ");
    EXPECT_TRUE(b->state().HeldDown);
    key(b, QEvent::KeyRelease, Qt::Key_Space, " ");
    EXPECT_EQ(events.log.join(' ').toStdString(), expected[mode]) << mode;
    EXPECT_EQ(b->Value(), mode != 0);
    EXPECT_EQ(b->state().StateFlags & (kFlagHeld | kFlagOver), 0);
  }
}

TEST_F(ObButtonsInput, OnlyTheLeftButtonClicks) {
  EventLog events(b);
  for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
    mouse(b, QEvent::MouseButtonPress, button);
    mouse(b, QEvent::MouseButtonRelease, button);
  }
  EXPECT_EQ(events.log.join(' '),
            "MouseDown(1) MouseUp(1) Click MouseDown(2) MouseUp(2) MouseDown(4) MouseUp(4)");
}

TEST_F(ObButtonsInput, HandlersWriteBackThroughTheirArguments) {
  // A MouseUp handler that turns the button into the right one stops the click.
  QObject::connect(b, &obButtons_H::MouseUp, b,
                   [](std::int16_t& button, std::int16_t&, float&, float&) { button = 2; });
  QSignalSpy clicks(b, &obButtons_H::Click);
  mouse(b, QEvent::MouseButtonPress, Qt::LeftButton);
  mouse(b, QEvent::MouseButtonRelease, Qt::LeftButton);
  EXPECT_EQ(clicks.count(), 0);
  EXPECT_EQ(b->state().LastButton, 2);
}

TEST_F(ObButtonsInput, AccessKeyFromTheKeyboard) {
  QSignalSpy clicks(b, &obButtons_H::Click);
  b->Caption("&Go");
  form->activateWindow();
  QApplication::setActiveWindow(form.get());
  QTest::keyClick(form.get(), Qt::Key_G, Qt::AltModifier);
  EXPECT_EQ(clicks.count(), 1);
}

TEST_F(ObButtonsInput, ArrowsGoToTheContainerAndSelectAnOptionOnRelease) {
  struct Posted : QObject {
    QList<int> keys;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::KeyPress) keys << static_cast<QKeyEvent*>(e)->key();
      return false;
    }
  } posted;
  form->installEventFilter(&posted);
  EventLog events(b);
  key(b, QEvent::KeyPress, Qt::Key_Left);
  key(b, QEvent::KeyRelease, Qt::Key_Left);
  b->Mode(2);
  key(b, QEvent::KeyPress, Qt::Key_Down);
  key(b, QEvent::KeyRelease, Qt::Key_Down);
  QCoreApplication::processEvents();
  EXPECT_EQ(posted.keys, (QList<int>{Qt::Key_Left, Qt::Key_Down}));
  EXPECT_EQ(events.log.join(' '), "Click");  // no KeyDown or KeyUp for arrows
  EXPECT_TRUE(b->Value());
}

TEST_F(ObButtonsInput, DoubleClickPressesAgainThroughTheControl) {
  {
    EventLog events(b);
    mouse(b, QEvent::MouseButtonPress, Qt::LeftButton);
    mouse(b, QEvent::MouseButtonRelease, Qt::LeftButton);
    mouse(b, QEvent::MouseButtonDblClick, Qt::LeftButton);
    EXPECT_EQ(b->state().LastButton, -1);
    EXPECT_TRUE(b->state().StateFlags & kFlagHeld);
    mouse(b, QEvent::MouseButtonRelease, Qt::LeftButton);
    EXPECT_EQ(events.log.join(' '), "MouseDown(1) MouseUp(1) Click DoubleClick(1) MouseDown(1) MouseUp(1)");
  }
  {
    EventLog events(b);
    mouse(b, QEvent::MouseButtonPress, Qt::RightButton);
    mouse(b, QEvent::MouseButtonRelease, Qt::RightButton);
    mouse(b, QEvent::MouseButtonDblClick, Qt::RightButton);
    mouse(b, QEvent::MouseButtonRelease, Qt::RightButton);
    EXPECT_EQ(events.log.join(' '), "MouseDown(2) MouseUp(2) DoubleClick(2) MouseDown(1) MouseUp(2)");
  }
}

TEST_F(ObButtonsInput, HoverStartsOnMoveAndEndsWithTheTimer) {
  auto* other = make(80, 24, "ob2");
  other->move(10, 60);
  other->show();
  EventLog events(b);
  EventLog otherEvents(other);
  auto moveTo = [&](QWidget* w, QPoint local) {
    QCursor::setPos(w->mapToGlobal(local));
    QMouseEvent e(QEvent::MouseMove, QPointF(local), QPointF(w->mapToGlobal(local)), Qt::NoButton,
                  Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
  };
  moveTo(b, QPoint(20, 10));
  moveTo(b, QPoint(21, 10));
  EXPECT_TRUE(b->state().Hovering);
  EXPECT_TRUE(b->state().StateFlags & kFlagOver);
  EXPECT_EQ(events.log.filter("MouseOnButton").join(' '), "MouseOnButton(true)");
  savePng(*form, "hover_on");
  // The cursor moves to the other button: each ends or starts its own hover;
  // the first button's ends at its hover timer's next tick.
  const auto hoverEnds = [](const EventLog& log) {
    return [&log] { return log.log.filter("MouseOnButton").contains("MouseOnButton(false)"); };
  };
  moveTo(other, QPoint(20, 10));
  EXPECT_TRUE(QTest::qWaitFor(hoverEnds(events), korvell::test::patienceMs(10000)));
  EXPECT_FALSE(b->state().Hovering);
  EXPECT_FALSE(b->state().HeldDown);
  EXPECT_FALSE(b->state().StateFlags & kFlagOver);
  EXPECT_EQ(events.log.filter("MouseOnButton").join(' '), "MouseOnButton(true) MouseOnButton(false)");
  EXPECT_TRUE(other->state().Hovering);
  QCursor::setPos(form->mapToGlobal(QPoint(300, 250)));
  EXPECT_TRUE(QTest::qWaitFor(hoverEnds(otherEvents), korvell::test::patienceMs(10000)));
  EXPECT_EQ(otherEvents.log.filter("MouseOnButton").join(' '), "MouseOnButton(true) MouseOnButton(false)");
  // The first button's hover ended once, whatever its timer did meanwhile.
  EXPECT_EQ(events.log.filter("MouseOnButton").join(' '), "MouseOnButton(true) MouseOnButton(false)");
}

TEST_F(ObButtonsInput, OptionGroupsAcrossTwoContainers) {
  QWidget* a = new QWidget(form.get());
  QWidget* c = new QWidget(form.get());
  a->setObjectName("ContainerA");
  c->setObjectName("ContainerB");
  std::vector<obButtons_H*> inA, inB;
  for (int i = 0; i < 3; ++i) inA.push_back(make(40, 20, QString("a%1").arg(i), a));
  inB.push_back(make(40, 20, "b0", c));
  for (auto* x : inA) x->Mode(2);
  inB[0]->Mode(2);
  inB[0]->Value(true);
  a->show();
  c->show();
  ASSERT_EQ(obButtons_H::OptionGroupMembers(a), (QList<obButtons_H*>{inA[0], inA[1], inA[2]}));

  QSignalSpy clicks(inA[1], &obButtons_H::Click);
  inA[0]->Value(true);
  mouse(inA[1], QEvent::MouseButtonPress, Qt::LeftButton);
  mouse(inA[1], QEvent::MouseButtonRelease, Qt::LeftButton);
  EXPECT_EQ(clicks.count(), 1);
  EXPECT_FALSE(inA[0]->Value());
  EXPECT_TRUE(inA[1]->Value());
  EXPECT_FALSE(inA[2]->Value());
  EXPECT_TRUE(inB[0]->Value());  // another container, another group
  // A click on a set option does nothing.
  mouse(inA[1], QEvent::MouseButtonPress, Qt::LeftButton);
  mouse(inA[1], QEvent::MouseButtonRelease, Qt::LeftButton);
  EXPECT_EQ(clicks.count(), 1);
  EXPECT_TRUE(inA[1]->Value());

  // A member that is destroyed leaves; the rest keep their order.
  delete inA[1];
  EXPECT_EQ(obButtons_H::OptionGroupMembers(a), (QList<obButtons_H*>{inA[0], inA[2]}));
  inA[2]->Value(true);  // clears the others, none of them freed
  EXPECT_FALSE(inA[0]->Value());
  inA[0]->Mode(0);
  EXPECT_EQ(obButtons_H::OptionGroupMembers(a), (QList<obButtons_H*>{inA[2]}));
  delete inA[2];
  EXPECT_TRUE(obButtons_H::OptionGroupMembers(a).isEmpty());
  EXPECT_EQ(a->findChildren<QObject*>("ob_OptGroup").size(), 0);
  // A container that goes takes its members and its group with it.
  delete c;
}

TEST_F(ObButtonsInput, FocusSelectsAnOptionWhenNoneIsSet) {
  auto* second = make(40, 20, "ob2");
  b->Mode(2);
  second->Mode(2);
  QSignalSpy clicks(b, &obButtons_H::Click);
  b->UserControl_GotFocus();
  EXPECT_TRUE(b->Value());
  EXPECT_EQ(clicks.count(), 1);
  second->UserControl_GotFocus();  // one is set already
  EXPECT_FALSE(second->Value());
}

TEST_F(ObButtonsInput, PressDrawsEvenWhileDrawingIsDelayed) {
  b->previewState(true, false);  // the pressed look needs the cursor over the button
  b->DelayDrawing(true);
  const QImage before = b->backBuffer().copy();
  mouse(b, QEvent::MouseButtonPress, Qt::LeftButton);
  EXPECT_FALSE(b->state().DrawingDelayed);
  EXPECT_NE(b->backBuffer(), before);
  mouse(b, QEvent::MouseButtonRelease, Qt::LeftButton);
}

TEST_F(ObButtonsInput, CustomClickMovesACommandButtonWhilePressed) {
  QImage pic(20, 20, QImage::Format_RGB32);
  pic.fill(Qt::white);
  for (int y = 5; y < 15; ++y)
    for (int x = 5; x < 15; ++x) pic.setPixel(x, y, qRgb(0, 0, 200));
  b->Picture(StdPicture::fromImage(pic));
  b->ButtonShape(7);
  b->CustomClick(4);
  const QPoint home = b->pos();
  b->previewState(true, true);
  EXPECT_EQ(b->pos(), home + QPoint(1, 1));
  b->previewState(true, false);
  EXPECT_EQ(b->pos(), home);
  b->Mode(1);
  b->previewState(true, true);
  EXPECT_EQ(b->pos(), home);
}

}  // namespace
}  // namespace korvell
