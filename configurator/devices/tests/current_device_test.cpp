// The edit panel shows the device of the grid's current row however that
// row is chosen, and a change or a deletion acts on exactly that device, by
// its key: also when a second window on the same program folder changed the
// list meanwhile.
#include <QAccessible>
#include <QAccessibleTableInterface>

#include "device_fixture.h"
#include "enhetsmapper.h"

namespace korvell::korapp {
namespace {

struct Stored {
  std::string id, navn, ip, ident;
  bool operator==(const Stored&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Stored& s) {
  return o << s.id << '|' << s.navn << '|' << s.ip << '|' << s.ident;
}

std::vector<Stored> stored(const std::filesystem::path& root) {
  KorAppData d;
  d.programFolder = root;
  std::vector<Stored> out;
  const auto rows = lesEnheter_ADO(d);
  EXPECT_TRUE(rows) << d.dbFeil;
  for (const DeviceEntry& r : rows.value_or(std::vector<DeviceEntry>{}))
    out.push_back({r[kEnhetsID], r[kEnhetsNavn], r[kEnhetsIP], r[kEnhetIdent]});
  return out;
}

// The names a window's grid shows, top to bottom.
std::vector<std::string> gridNames(KorComApp& w) {
  std::vector<std::string> names;
  for (int r = w.FG_Vekter->rowOfItem(0); r < w.FG_Vekter->Rows(); ++r)
    names.push_back(w.FG_Vekter->TextMatrix(r, 2).toStdString());
  return names;
}

void press(QPushButton* b) {
  QTest::mouseClick(b, Qt::LeftButton);
}

void deleteShown(KorComApp& w) {
  w.vbalExp_Main->clickItem(
      w.vbalExp_Main->Bars().Item(QString("TITTEL2"))->Items().Item(QString(kHandlingSlettEnhet)));
}

// Waits until the panel shows the named device; a row chosen through the
// accessibility interface may be handed on through the event loop.
bool panelShows(KorComApp& w, const QString& navn) {
  return QTest::qWaitFor([&] { return w.Text_vektnavn->text() == navn; }, 2000);
}

class CurrentDevice : public DeviceWindowTest {
 protected:
  void SetUp() override {
    DeviceWindowTest::SetUp();
    level(2);
  }

  // A second window, with its own state, on the same program folder.
  KorComApp& openSecond() {
    state2 = makeState(QString::fromStdString(root().string()));
    state2.messages.visMelding = messages2.visMelding();
    state2.data.g_BrukerNivaa = 2;
    state2.data.g_DashModus = true;
    second = std::make_unique<KorComApp>(state2, images.get(), &registry);
    second->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(second.get(), korvell::test::patienceMs(5000)));
    return *second;
  }

  static void addDevice(KorComApp& w, const QString& navn, const QString& ip, const QString& ident) {
    w.Text_vektnavn->setText(navn);
    w.Text_ip_dns->setText(ip);
    w.Combo_vekttype->setCurrentIndex(w.Combo_vekttype->findText("ZQ"));
    w.Combo_id->setCurrentIndex(w.Combo_id->findText(ident));
    w.Check_vektaktiv->setChecked(true);
    press(w.Command_nyvekt);
  }

  KorAppState state2;
  testing::MessageRecorder messages2;
  std::unique_ptr<KorComApp> second;
};

TEST_F(CurrentDevice, ThePanelFollowsTheRowHoweverItMovesAndAnUpdateWritesThatDevice) {
  threeScales();
  KorComApp& w = open();
  EXPECT_EQ(w.Text_vektnavn->text(), "A") << "the current device at the start is shown";
  w.FG_Vekter->setFocus();
  QAccessibleInterface* grid = QAccessible::queryAccessibleInterface(w.FG_Vekter);
  ASSERT_TRUE(grid && grid->tableInterface());
  const struct {
    const char* how;
    std::function<void()> move;
    QString navn, ip, ident;
  } moves[] = {
      {"arrow down", [&] { QTest::keyClick(w.FG_Vekter, Qt::Key_Down); }, "B", "10.0.0.2", "2"},
      {"end", [&] { QTest::keyClick(w.FG_Vekter, Qt::Key_End); }, "C", "10.0.0.3", "3"},
      {"arrow up", [&] { QTest::keyClick(w.FG_Vekter, Qt::Key_Up); }, "B", "10.0.0.2", "2"},
      {"home", [&] { QTest::keyClick(w.FG_Vekter, Qt::Key_Home); }, "A", "10.0.0.1", "1"},
      {"accessible row selection", [&] { grid->tableInterface()->selectRow(2); }, "C", "10.0.0.3", "3"},
      {"selectDevice", [&] { w.selectDevice(1); }, "B", "10.0.0.2", "2"},
      {"mouse", [&] { clickDevice(0); }, "A", "10.0.0.1", "1"},
  };
  for (const auto& m : moves) {
    m.move();
    EXPECT_TRUE(panelShows(w, m.navn)) << m.how << ": " << w.Text_vektnavn->text().toStdString();
    EXPECT_EQ(w.Text_ip_dns->text(), m.ip) << m.how;
    EXPECT_EQ(w.Combo_id->currentText(), m.ident) << m.how;
    EXPECT_EQ(w.selectedDeviceName(), m.navn) << m.how;
  }

  // A move within the shown device's row keeps what was typed.
  w.Text_ip_dns->setText("10.0.0.21");
  QTest::keyClick(w.FG_Vekter, Qt::Key_Right);
  EXPECT_EQ(w.Text_ip_dns->text(), "10.0.0.21");

  // From A to B by the keys: "Oppdater Enhet" writes B, never A's values
  // into B's row.
  QTest::keyClick(w.FG_Vekter, Qt::Key_Down);
  ASSERT_TRUE(panelShows(w, "B"));
  testing::grabToPng(w, "KorComApp-after-arrow-down");
  w.Text_ip_dns->setText("10.0.0.22");
  press(w.Command_oppdaterenhet);
  EXPECT_EQ(stored(root()),
            (std::vector<Stored>{
                {"1", "A", "10.0.0.1", "1"}, {"2", "B", "10.0.0.22", "2"}, {"3", "C", "10.0.0.3", "3"}}));
  EXPECT_EQ(w.selectedDeviceName(), "B") << "the changed device stays current";
  EXPECT_EQ(w.Text_ip_dns->text(), "10.0.0.22") << "and the panel shows it as stored";
  EXPECT_EQ(w.FG_Vekter->TextMatrix(w.FG_Vekter->Row(), 3), "10.0.0.22");
  QTest::keyClick(w.FG_Vekter, Qt::Key_End);
  ASSERT_TRUE(panelShows(w, "C"));
  testing::grabToPng(w, "KorComApp-after-end-key");
}

TEST_F(CurrentDevice, TwoWindowsOnOneFolderChangeAndDeleteOnlyTheDeviceEachShows) {
  device("A", "10.0.0.1", "ZQ", "1", "1");
  device("B", "10.0.0.2", "ZQ", "1", "2");
  std::string m;
  ASSERT_TRUE(regenererEnhetKataloger(root(), sourcesAfterNewDevice(2), m)) << m;
  KorComApp& first = open();
  KorComApp& other = openSecond();

  // Each adds a device; after its add a grid shows the whole stored list.
  addDevice(first, "Ny1", "10.0.0.11", "11");
  addDevice(other, "Ny2", "10.0.0.12", "12");
  EXPECT_EQ(gridNames(other), (std::vector<std::string>{"A", "B", "Ny1", "Ny2"}));
  EXPECT_EQ(gridNames(first), (std::vector<std::string>{"A", "B", "Ny1"}));
  EXPECT_EQ(first.Text_vektnavn->text(), "Ny1");
  for (int i = 1; i <= 4; ++i)
    test::writeBytes(root() / deviceFolderName(i) / "PLST.QD", "PLST " + std::to_string(i));

  // The first changes its own device: the other's stays. The device keeps
  // its own number: no question.
  first.Text_ip_dns->setText("10.0.0.111");
  press(first.Command_oppdaterenhet);
  EXPECT_EQ(stored(root())[2], (Stored{"3", "Ny1", "10.0.0.111", "11"}));
  EXPECT_EQ(stored(root())[3], (Stored{"4", "Ny2", "10.0.0.12", "12"}));
  EXPECT_TRUE(messages.messages.empty()) << "no message at all";

  // The other renames B; the first, which read B before, is refused.
  first.selectDevice(1);
  ASSERT_TRUE(panelShows(first, "B"));
  other.selectDevice(1);
  ASSERT_TRUE(panelShows(other, "B"));
  other.Text_vektnavn->setText("B ny");
  press(other.Command_oppdaterenhet);
  first.Text_ip_dns->setText("10.0.0.99");
  messages.messages.clear();
  press(first.Command_oppdaterenhet);
  ASSERT_EQ(messages.messages.size(), 1u);
  EXPECT_EQ(messages.messages[0].title, "FEIL");
  EXPECT_EQ(messages.messages[0].text,
            "Enheten \"B\" er endret i et annet vindu eller program etter at den ble lest inn, og ble ikke "
            "oppdatert. Enhetslisten er lest inn på nytt; se over verdiene og prøv igjen.");
  EXPECT_EQ(stored(root())[1], (Stored{"2", "B ny", "10.0.0.2", "2"}));
  EXPECT_EQ(gridNames(first), (std::vector<std::string>{"A", "B ny", "Ny1", "Ny2"}));
  EXPECT_EQ(first.Text_vektnavn->text(), "B ny") << "the panel shows the device as stored now";

  // The other deletes A. The first, whose grid still shows A, deletes B:
  // the device it shows goes, not the one at B's place in its grid, and the
  // folders follow the stored order (Ny1's tables move to folder 1).
  other.selectDevice(0);
  ASSERT_TRUE(panelShows(other, "A"));
  messages2.answers = {"Ja"};
  deleteShown(other);
  first.selectDevice(1);
  ASSERT_TRUE(panelShows(first, "B ny"));
  messages.messages.clear();
  messages.answers = {"Ja"};
  deleteShown(first);
  ASSERT_EQ(messages.messages.size(), 1u);
  EXPECT_EQ(messages.messages[0].text, "Vil du virkelig slette\r\nB ny?");
  const std::vector<Stored> left = {{"3", "Ny1", "10.0.0.111", "11"}, {"4", "Ny2", "10.0.0.12", "12"}};
  EXPECT_EQ(stored(root()), left);
  EXPECT_EQ(test::readBytes(root() / "ENHET_01/PLST.QD"), "PLST 3");
  EXPECT_EQ(test::readBytes(root() / "ENHET_02/PLST.QD"), "PLST 4");
  EXPECT_FALSE(std::filesystem::exists(root() / "ENHET_03"));
  EXPECT_EQ(gridNames(first), (std::vector<std::string>{"Ny1", "Ny2"}));

  // The other still shows B: its change is refused, and no other device
  // is touched.
  ASSERT_TRUE(panelShows(other, "B ny"));
  other.Text_vektnavn->setText("B igjen");
  messages2.messages.clear();
  press(other.Command_oppdaterenhet);
  ASSERT_EQ(messages2.messages.size(), 1u);
  EXPECT_EQ(messages2.messages[0].text,
            "Enheten \"B ny\" finnes ikke lenger: den er slettet i et annet vindu eller program, og ble ikke "
            "oppdatert. Enhetslisten er lest inn på nytt.");
  EXPECT_EQ(gridNames(other), (std::vector<std::string>{"Ny1", "Ny2"}));
  EXPECT_EQ(stored(root()), left);
}

}  // namespace
}  // namespace korvell::korapp
