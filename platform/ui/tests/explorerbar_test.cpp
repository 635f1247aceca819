#include "ExplorerBar.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QLineEdit>
#include <QPainter>
#include <QSignalSpy>

#include "ImageList.h"
#include "support/forms.h"

using korvell::ui::ExplorerBar;
using korvell::ui::ExplorerBarItem;
using korvell::ui::ImageList;

namespace {

// Plain coloured squares with their number, so a grab shows which picture
// went where.
ImageList numberedPictures() {
  ImageList list;
  for (int n = 0; n < 21; ++n) {
    QPixmap pm(32, 32);
    pm.fill(QColor::fromHsv((n * 37) % 360, 160, 220));
    QPainter p(&pm);
    p.drawText(pm.rect(), Qt::AlignCenter, QString::number(n));
    p.end();
    list.setPicture(n, pm);
  }
  return list;
}

struct Form {
  QWidget window;
  ExplorerBar* bar = new ExplorerBar(&window);
  QWidget* panel = new QWidget(&window);
  QLineEdit* name = new QLineEdit(panel);
  ImageList pictures = numberedPictures();

  Form() {
    window.resize(300, 520);
    bar->setGeometry(0, 0, 290, 520);
    panel->resize(240, 60);
    name->setGeometry(8, 8, 200, 24);
    panel->hide();
    bar->setRedraw(false);
    bar->Bars().Clear();
    bar->setImageList(&pictures);
    bar->setBarTitleImageList(&pictures);
    auto* edit = bar->Bars().Add("TITTEL1", "ENHET");
    edit->setTitleForeColor(korvell::ui::kSysWindowText);
    edit->setTitleForeColorOver(korvell::ui::kSysWindowText);
    edit->setIconIndex(1);
    edit->Items().Add("REDIGERPANEL", "", -1, ExplorerBarItem::kControlPlaceholder)->setControl(panel);
    auto* actions = bar->Bars().Add("TITTEL2", "HANDLINGER");
    actions->setIconIndex(13);
    actions->setToolTipText("Handlinger du kan utføre på enhetene.");
    actions->Items().Add("HANDLING_SLETTENHET", "\r\nSlett aktiv enhet", 11);
    actions->Items().Add("HANDLING_KONFIGTAST", "\r\nKonfigurer Tastatur", 1);
    actions->Items().Add("HANDLING_AVBRYT", "\r\nAvslutt Enhetskonfigurasjonen", 16);
    bar->setRedraw(true);
  }
};

TEST(ExplorerBar, BarsAndItemsStandInTheOrderAdded) {
  Form f;
  f.window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.window, korvell::test::patienceMs(5000)));
  auto& bars = f.bar->Bars();
  ASSERT_EQ(bars.Count(), 2);
  EXPECT_EQ(bars.Item(1)->Key(), "TITTEL1");
  EXPECT_EQ(bars.Item("TITTEL2"), bars.Item(2));
  EXPECT_EQ(bars.Item(3), nullptr);
  EXPECT_EQ(bars.Item("tittel2"), nullptr) << "keys match with letter case";
  auto& items = bars.Item(2)->Items();
  QStringList keys;
  int lastY = -1;
  for (int i = 1; i <= items.Count(); ++i) {
    keys << items.Item(i)->Key();
    const int y = items.Item(i)->widget()->mapTo(&f.window, QPoint()).y();
    EXPECT_GT(y, lastY) << "item " << i << " lies below the one before";
    lastY = y;
  }
  EXPECT_EQ(keys, (QStringList{"HANDLING_SLETTENHET", "HANDLING_KONFIGTAST", "HANDLING_AVBRYT"}));
  EXPECT_LT(bars.Item(1)->titleWidget()->mapTo(&f.window, QPoint()).y(),
            bars.Item(2)->titleWidget()->mapTo(&f.window, QPoint()).y());
  EXPECT_EQ(items.Add("HANDLING_AVBRYT", "twice"), nullptr);
  // A screen reader or an outside check finds items by their keys.
  EXPECT_EQ(f.window.findChild<QWidget*>("HANDLING_KONFIGTAST")->accessibleDescription(),
            "HANDLING_KONFIGTAST");
  korvell::testing::grabToPng(f.window, "explorerbar_device_window");
}

TEST(ExplorerBar, AnItemThatCannotBeClickedReportsNoClick) {
  Form f;
  f.window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.window, korvell::test::patienceMs(5000)));
  QSignalSpy spy(f.bar, &ExplorerBar::ItemClick);
  ExplorerBarItem* item = f.bar->Bars().Item("TITTEL2")->Items().Item("HANDLING_KONFIGTAST");
  item->setCanClick(false);
  QTest::mouseClick(item->widget(), Qt::LeftButton);
  EXPECT_EQ(spy.count(), 0);
  korvell::testing::grabToPng(f.window, "explorerbar_item_not_clickable");
  item->setCanClick(true);
  QTest::mouseClick(item->widget(), Qt::LeftButton);
  ASSERT_EQ(spy.count(), 1);
  EXPECT_EQ(spy.at(0).at(0).value<ExplorerBarItem*>()->Key(), "HANDLING_KONFIGTAST");
}

TEST(ExplorerBar, APlaceholderShowsItsControlAndGivesItBackOnClear) {
  Form f;
  f.window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.window, korvell::test::patienceMs(5000)));
  EXPECT_TRUE(f.panel->isVisible());
  EXPECT_TRUE(f.bar->isAncestorOf(f.panel));
  EXPECT_GE(f.panel->mapTo(&f.window, QPoint()).y(),
            f.bar->Bars().Item(1)->titleWidget()->mapTo(&f.window, QPoint()).y());
  // Typing reaches the hosted control.
  QTest::keyClicks(f.name, "Vekt 1");
  EXPECT_EQ(f.name->text(), "Vekt 1");
  f.bar->Bars().Clear();
  EXPECT_EQ(f.panel->parentWidget(), &f.window);
  EXPECT_FALSE(f.panel->isVisible());
  // Rebuilding takes the same panel in again.
  f.bar->Bars().Add("TITTEL", "Vareliste")->Items().Add("P", "", -1, 2)->setControl(f.panel);
  EXPECT_TRUE(f.panel->isVisible());
}

TEST(ExplorerBar, KeyboardOpensClosesAndClicks) {
  Form f;
  f.window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.window, korvell::test::patienceMs(5000)));
  f.window.activateWindow();
  QSignalSpy spy(f.bar, &ExplorerBar::ItemClick);
  auto* actions = f.bar->Bars().Item(2);
  QWidget* title = actions->titleWidget();
  title->setFocus();
  QTest::keyClick(title, Qt::Key_Down);
  QWidget* first = actions->Items().Item(1)->widget();
  EXPECT_TRUE(first->hasFocus());
  QTest::keyClick(first, Qt::Key_Return);
  ASSERT_EQ(spy.count(), 1);
  EXPECT_EQ(spy.at(0).at(0).value<ExplorerBarItem*>()->Key(), "HANDLING_SLETTENHET");
  QTest::keyClick(title, Qt::Key_Space);
  EXPECT_TRUE(actions->Collapsed());
  EXPECT_FALSE(first->isVisible());
  QTest::mouseClick(title, Qt::LeftButton);
  EXPECT_FALSE(actions->Collapsed());
  EXPECT_TRUE(first->isVisible());
}

}  // namespace

// From outside: each bar a group named by its title, its title a button that
// opens and closes it, each link a button named by its caption whose press
// action clicks it; a link that cannot be clicked offers no press. A press
// returns to its caller before it runs, so a link that opens a modal window
// never holds a screen reader's call.
TEST(ExplorerBar, AccessibleGroupsTitlesAndPressableLinks) {
  QAccessible::setActive(true);
  Form f;
  f.window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.window, korvell::test::patienceMs(5000)));
  auto* bar = f.bar->Bars().Item("TITTEL2");
  QAccessibleInterface* group =
      QAccessible::queryAccessibleInterface(f.window.findChild<QWidget*>("TITTEL2"));
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->role(), QAccessible::Grouping);
  EXPECT_EQ(group->text(QAccessible::Name), "HANDLINGER");

  QAccessibleInterface* title = QAccessible::queryAccessibleInterface(bar->titleWidget());
  EXPECT_EQ(title->role(), QAccessible::Button);
  EXPECT_EQ(title->text(QAccessible::Name), "HANDLINGER");
  EXPECT_TRUE(title->state().expanded);
  title->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_FALSE(bar->Collapsed()) << "the press runs after the call";
  QCoreApplication::processEvents();
  EXPECT_TRUE(bar->Collapsed());
  EXPECT_TRUE(title->state().collapsed);
  title->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  QCoreApplication::processEvents();
  EXPECT_FALSE(bar->Collapsed());

  QSignalSpy spy(f.bar, &ExplorerBar::ItemClick);
  ExplorerBarItem* item = bar->Items().Item("HANDLING_KONFIGTAST");
  QAccessibleInterface* link = QAccessible::queryAccessibleInterface(item->widget());
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->role(), QAccessible::Button);
  EXPECT_EQ(link->text(QAccessible::Name), "Konfigurer Tastatur");
  ASSERT_TRUE(link->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
  link->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(spy.count(), 0) << "the click runs after the call";
  QCoreApplication::processEvents();
  ASSERT_EQ(spy.count(), 1);
  EXPECT_EQ(spy.at(0).at(0).value<ExplorerBarItem*>(), item);

  item->setCanClick(false);
  EXPECT_TRUE(link->state().disabled);
  EXPECT_FALSE(link->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
  link->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  QCoreApplication::processEvents();
  EXPECT_EQ(spy.count(), 1);
}
