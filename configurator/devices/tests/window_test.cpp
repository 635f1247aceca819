// The device window: its bars by level, its grid after loading, the marks,
// the tooltips, and what the window looks like with three devices.
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>

#include "device_fixture.h"
#include "devicegrid.h"

namespace korvell::korapp {
namespace {

const QStringList kLevel1Actions = {"HANDLING_KONFIGTAST", "HANDLING_KONFIGDISP", "HANDLING_KONFIGTOPPBUNN",
                                    "HANDLING_TESTONLINE", "HANDLING_AVBRYT"};
const QStringList kLevel2Actions = {"HANDLING_SLETTENHET",     "HANDLING_KONFIGTAST", "HANDLING_KONFIGDISP",
                                    "HANDLING_KONFIGTOPPBUNN", "HANDLING_ETIKETTER",  "HANDLING_TESTONLINE",
                                    "HANDLING_AVBRYT"};

TEST_F(DeviceWindowTest, BelowLevelTwoTheBarHoldsOnlyTheFiveActions) {
  for (int n : {1, 0}) {
    level(n);
    KorComApp& w = open();
    ui::ExplorerBarBars& bars = w.vbalExp_Main->Bars();
    ASSERT_EQ(bars.Count(), 1) << "level " << n;
    EXPECT_EQ(bars.Item(1)->Title(), "HANDLINGER");
    EXPECT_EQ(itemKeys(bars.Item(1)), kLevel1Actions);
    EXPECT_EQ(bars.Item(1)->Items().Item(1)->Text(), "Konfigurer Tastatur");
    EXPECT_FALSE(w.panelRediger->isVisible());
    EXPECT_FALSE(w.panelRedBtns->isVisible());
    EXPECT_TRUE(w.isModal()) << "the program's only window is modal";
    EXPECT_EQ(w.windowTitle(), "Enheter");
    testing::grabToPng(w, QString("KorComApp_level%1").arg(n));
  }
}

TEST_F(DeviceWindowTest, AtLevelTwoTheEditGroupComesFirstThenTheSevenActions) {
  level(2);
  device("Kjøtt", "127.0.0.1", "ZQ", "1", "1");
  device("Etiketter", "127.0.0.300", "PV", "1", "2");
  device("Fisk", "localhost", "ZQ", "0", "3");
  KorComApp& w = open();
  ui::ExplorerBarBars& bars = w.vbalExp_Main->Bars();
  ASSERT_EQ(bars.Count(), 2);
  EXPECT_EQ(bars.Item(1)->Title(), "ENHET");
  EXPECT_EQ(itemKeys(bars.Item(1)), (QStringList{"REDIGERPANEL", "REDIGERBUTTONPANEL"}));
  EXPECT_EQ(bars.Item(1)->Items().Item(1)->Control(), w.panelRediger);
  EXPECT_TRUE(w.panelRediger->isVisible());
  EXPECT_TRUE(w.panelRedBtns->isVisible());
  EXPECT_EQ(bars.Item(2)->Title(), "HANDLINGER");
  EXPECT_EQ(itemKeys(bars.Item(2)), kLevel2Actions);
  EXPECT_EQ(bars.Item(2)->Items().Item("HANDLING_SLETTENHET")->ToolTipText(),
            "Klikk her for å slette enheten som er aktiv i enhetslista");
  EXPECT_TRUE(bars.Item(2)->Items().Item("HANDLING_AVBRYT")->ToolTipText().isEmpty());
  EXPECT_FALSE(w.isModal());
  EXPECT_EQ(w.Combo_vekttype->count(), 2);
  EXPECT_EQ(w.Combo_id->count(), 32);
  EXPECT_EQ(w.Combo_id->currentText(), "1") << "the panel shows the current device";
  // The window a person sees: bar with the edit panel, grid with three devices.
  testing::grabToPng(w, "KorComApp_three_devices");
}

TEST_F(DeviceWindowTest, TheGridShowsTicksMarksTheFirstDeviceAndNoOnlinePicture) {
  level(1);
  {
    KorComApp& w = open();
    EXPECT_EQ(w.FG_Vekter->Rows(), 2) << "header and the hidden row only";
    EXPECT_EQ(w.selectedDeviceIndex(), -1);
    EXPECT_TRUE(w.selectedDeviceName().isEmpty());
  }
  device("Kjøtt", "10.0.0.1", "ZQ", "1", "7");
  device("Etiketter", "10.0.0.2", "PV", "0", "8");
  KorComApp& w = open();
  ui::FlexGrid& g = *w.FG_Vekter;
  ASSERT_EQ(g.Rows(), 4);
  EXPECT_EQ(g.TextMatrix(0, 3), "IP adresse/DNS navn");
  EXPECT_EQ(g.RowHeight(1), 0);
  EXPECT_EQ(g.TextMatrix(2, 0), kTicked);
  EXPECT_EQ(g.TextMatrix(3, 0), kUnticked);
  EXPECT_EQ(g.TextMatrix(2, 1), "7");
  EXPECT_EQ(g.TextMatrix(3, 2), "Etiketter");
  EXPECT_EQ(g.TextMatrix(3, 4), "PV");
  // The first device is selected and marked in the highlight colours.
  EXPECT_EQ(w.selectedDeviceIndex(), 0);
  EXPECT_EQ(w.selectedDeviceName(), "Kjøtt");
  EXPECT_EQ(w.selectedDeviceAddress(), "10.0.0.1");
  EXPECT_EQ(w.selectedDeviceType(), "ZQ");
  EXPECT_EQ(w.selectedDeviceIdent(), "7");
  EXPECT_EQ(w.selectedDeviceId(), QString::fromStdString(state.data.g_Enheter[0][kEnhetsID]));
  g.setRow(2);
  g.setCol(3);
  EXPECT_EQ(g.CellBackColor(), ui::kSysHighlight);
  // Whatever an earlier test found, a loaded window shows no online picture.
  for (int r = 2; r < 4; ++r) {
    g.setRow(r);
    g.setCol(kOnlineColumn);
    EXPECT_TRUE(g.CellPicture().isNull()) << r;
  }
  EXPECT_EQ(state.data.g_Enheter[1][kEnhetOnline], "0");

  // From outside: a window holding the device list as a table.
  EXPECT_EQ(QAccessible::queryAccessibleInterface(&w)->role(), QAccessible::Window);
  g.setRow(2);
  QAccessibleTableInterface* t = QAccessible::queryAccessibleInterface(&g)->tableInterface();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->rowCount(), 2);
  EXPECT_EQ(t->columnDescription(3), "IP adresse/DNS navn");
  EXPECT_EQ(t->cellAt(1, 2)->text(QAccessible::Name), "Etiketter");
  EXPECT_EQ(t->cellAt(0, 3)->text(QAccessible::Name), "10.0.0.1");
  EXPECT_EQ(t->selectedRows(), QList<int>{0});
}

TEST_F(DeviceWindowTest, MarksStayUntilTheGridColoursAreReset) {
  level(1);
  threeScales();
  KorComApp& w = open();
  ui::FlexGrid& g = *w.FG_Vekter;
  merkGridRad(g, 4);
  // Read with Redraw off: the current cell, which the window follows, ends
  // where it was.
  const auto colourOf = [&](int row) {
    g.setRedraw(false);
    const int r = g.Row(), c = g.Col();
    g.setRow(row);
    g.setCol(2);
    const auto colour = g.CellBackColor();
    g.setRow(r);
    g.setCol(c);
    g.setRedraw(true);
    return colour;
  };
  g.setRow(3);
  g.setCol(1);
  g.setRowSel(3);
  g.setColSel(1);
  nullstillGridFarger(g);
  EXPECT_EQ(g.Row(), 3);
  EXPECT_EQ(g.Col(), 1);
  EXPECT_EQ(g.FillStyle(), 0);
  EXPECT_NE(colourOf(2), ui::kSysHighlight);
  EXPECT_NE(colourOf(4), ui::kSysHighlight);
  merkGridRad(g, 2);
  merkGridRad(g, 4);
  EXPECT_EQ(colourOf(2), ui::kSysHighlight);
  EXPECT_EQ(colourOf(4), ui::kSysHighlight);
  EXPECT_NE(colourOf(3), ui::kSysHighlight);
  // A click on a device clears every mark.
  clickDevice(1);
  EXPECT_NE(colourOf(2), ui::kSysHighlight);
  EXPECT_NE(colourOf(4), ui::kSysHighlight);
}

int balloons() {
  int n = 0;
  for (QWidget* w : QApplication::allWidgets()) n += w->objectName() == QLatin1String("hoverlyBalloon");
  return n;
}

TEST_F(DeviceWindowTest, TheEditFieldsHaveTheirTooltipsAndReopeningKeepsOneCollection) {
  level(2);
  const int before = balloons();
  KorComApp& w = open();
  ASSERT_TRUE(w.toolTips()) << registry.lastError();
  EXPECT_EQ(w.toolTips()->Count(), 4);
  EXPECT_EQ(w.toolTips()->Item(QString("Combo_vekttype"))->Text(),
            "Oppgi enhetens type:\r\n\r\nZQ=Vekt\r\nPV=Prismerker");
  EXPECT_EQ(w.toolTips()->Item(QString("Check_vektaktiv"))->Text(),
            "Huk av denne for å gjøre\r\nvalgt enhet aktiv");
  const int open1 = balloons() - before;
  w.close();
  EXPECT_FALSE(w.toolTips());
  EXPECT_EQ(balloons(), before) << "closing released the tooltips";
  w.show();
  EXPECT_EQ(w.toolTips()->Count(), 4);
  EXPECT_EQ(balloons() - before, open1);
  // A second window replaces the first: still one live collection.
  open();
  EXPECT_EQ(balloons() - before, open1);
}

TEST_F(DeviceWindowTest, WithoutTheTooltipLibraryTheWindowWorksWithoutTooltips) {
  level(2);
  com::Registry empty{root() / "no-libraries"};
  KorComApp w(state, images.get(), &empty);
  EXPECT_FALSE(w.toolTips());
  EXPECT_EQ(w.vbalExp_Main->Bars().Count(), 2);
}

TEST_F(DeviceWindowTest, TheNameFieldSwitchesNewDevice) {
  level(2);
  KorComApp& w = open();
  EXPECT_TRUE(w.Text_vektnavn->text().isEmpty());
  EXPECT_TRUE(w.Command_nyvekt->isEnabled()) << "enabled when the window opens";
  QTest::keyClicks(w.Text_vektnavn, "V");
  EXPECT_TRUE(w.Command_nyvekt->isEnabled());
  w.Text_vektnavn->clear();
  EXPECT_FALSE(w.Command_nyvekt->isEnabled());
  QTest::keyClicks(w.Text_vektnavn, "x");
  EXPECT_TRUE(w.Command_nyvekt->isEnabled());
}

TEST_F(DeviceWindowTest, LeavingAndActionsWithoutDevices) {
  level(2);
  KorComApp& w = open();
  QSignalSpy actions(&w, &KorComApp::actionRequested), exits(&w, &KorComApp::exitRequested);
  ui::ExplorerBarBar* bar = w.vbalExp_Main->Bars().Item(QString("TITTEL2"));
  for (const char* key :
       {"HANDLING_ETIKETTER", "HANDLING_KONFIGTAST", "HANDLING_SLETTENHET", "HANDLING_TESTONLINE"}) {
    w.vbalExp_Main->clickItem(bar->Items().Item(QString(key)));
  }
  EXPECT_EQ(actions.count(), 0) << "nothing opens without devices";
  EXPECT_TRUE(messages.messages.empty());
  // At level 2 leaving returns to the start window; the program goes on.
  w.vbalExp_Main->clickItem(bar->Items().Item(QString("HANDLING_AVBRYT")));
  EXPECT_FALSE(w.isVisible());
  EXPECT_EQ(exits.count(), 0);

  level(1);
  device("A", "10.0.0.1", "ZQ", "1", "1");
  KorComApp& w1 = open();
  QSignalSpy actions1(&w1, &KorComApp::actionRequested), exits1(&w1, &KorComApp::exitRequested);
  ui::ExplorerBarBar* bar1 = w1.vbalExp_Main->Bars().Item(QString("TITTEL2"));
  w1.vbalExp_Main->clickItem(bar1->Items().Item(QString("HANDLING_KONFIGDISP")));
  ASSERT_EQ(actions1.count(), 1);
  EXPECT_EQ(actions1.at(0).at(0).toString(), "HANDLING_KONFIGDISP");
  // The same through the action's accessible press, as from outside.
  QAccessibleInterface* tast =
      QAccessible::queryAccessibleInterface(bar1->Items().Item(QString("HANDLING_KONFIGTAST"))->widget());
  EXPECT_EQ(tast->role(), QAccessible::Button);
  EXPECT_EQ(tast->text(QAccessible::Name), "Konfigurer Tastatur");
  tast->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  QCoreApplication::processEvents();
  ASSERT_EQ(actions1.count(), 2);
  EXPECT_EQ(actions1.at(1).at(0).toString(), "HANDLING_KONFIGTAST");
  w1.vbalExp_Main->clickItem(bar1->Items().Item(QString("HANDLING_AVBRYT")));
  EXPECT_FALSE(w1.isVisible());
  EXPECT_EQ(exits1.count(), 1) << "below level 2 leaving ends the program";
}

}  // namespace
}  // namespace korvell::korapp
