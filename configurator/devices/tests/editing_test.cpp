// Adding, changing and deleting devices through the window's own controls,
// with the questions answered; the stored rows, the korcom side of a new
// device, the folders, and the information dialog.
#include <QComboBox>
#include <QProcess>
#include <algorithm>

#include "device_fixture.h"
#include "devicegrid.h"
#include "enhetsmapper.h"
#include "frmEnhetsInfo.h"
#include "runstate.h"
#include "settings.h"

namespace korvell::korapp {
namespace {

struct StoredDevice {
  std::string navn, ip, type, aktiv, opprinnelse, fisk, ident;
};

std::vector<StoredDevice> stored(const std::filesystem::path& root) {
  db::Connection c;
  EXPECT_TRUE(c.open(db::databasePath(root, db::Database::KorCom)));
  auto rs = c.query(
      "SELECT EnhetsNavn,EnhetsIP,EnhetsType,EnhetAktiv,EnhetOpprinnelse,EnhetOpprinnelseFisk,EnhetIdent "
      "FROM tblEnheter ORDER BY rowid");
  std::vector<StoredDevice> out;
  for (rs->moveFirst(); !rs->eof(); rs->moveNext()) {
    const auto t = [&](int i) { return rs->field(i).value_or(std::string()); };
    out.push_back({t(0), t(1), t(2), t(3), t(4), t(5), t(6)});
  }
  return out;
}

class DeviceEditing : public DeviceWindowTest {
 protected:
  void fill(const QString& navn, const QString& ip, const QString& type, const QString& ident, bool aktiv,
            bool kjott, bool fisk) {
    window->Text_vektnavn->setText(navn);
    window->Text_ip_dns->setText(ip);
    window->Combo_vekttype->setCurrentIndex(window->Combo_vekttype->findText(type));
    window->Combo_id->setCurrentIndex(window->Combo_id->findText(ident));
    window->Check_vektaktiv->setChecked(aktiv);
    window->Check_opprinnelse->setChecked(kjott);
    window->Check_opprinnelse_fisk->setChecked(fisk);
  }
  void press(QPushButton* b) { QTest::mouseClick(b, Qt::LeftButton); }
  void deleteSelected() {
    window->vbalExp_Main->clickItem(
        window->vbalExp_Main->Bars().Item(QString("TITTEL2"))->Items().Item(QString("HANDLING_SLETTENHET")));
  }
};

TEST_F(DeviceEditing, ANewDeviceIsStoredWithItsFlagsGetsAFolderAndMakesKorcomSendEverything) {
  level(2);
  test::writeBytes(root() / "korcom.ini", "[initial]\r\nessEnable=1\r\nAktiverLogging = 0\r\n");
  KorComApp& w = open();
  const struct {
    bool aktiv, kjott, fisk;
  } flags[] = {{true, false, true}, {false, true, false}, {true, true, true}};
  for (int i = 0; i < 3; ++i) {
    fill(QString("Vekt %1").arg(i + 1), QString("10.0.0.%1").arg(i + 1), i == 1 ? "PV" : "ZQ",
         QString::number(i + 1), flags[i].aktiv, flags[i].kjott, flags[i].fisk);
    press(w.Command_nyvekt);
  }
  EXPECT_TRUE(messages.messages.empty());
  const auto rows = stored(root());
  ASSERT_EQ(rows.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(rows[i].aktiv, flags[i].aktiv ? "True" : "False") << i;  // a Yes/No column
    EXPECT_EQ(rows[i].opprinnelse, flags[i].kjott ? "1" : "0") << i;
    EXPECT_EQ(rows[i].fisk, flags[i].fisk ? "1" : "0") << i;
  }
  EXPECT_EQ(rows[1].type, "PV");
  EXPECT_EQ(state.data.g_AntEnheter, 3);
  // The grid shows the new rows; the newest is the selected one.
  EXPECT_EQ(w.FG_Vekter->Rows(), 5);
  EXPECT_EQ(w.FG_Vekter->TextMatrix(4, 2), "Vekt 3");
  EXPECT_EQ(w.FG_Vekter->TextMatrix(3, 0), kUnticked);
  EXPECT_EQ(w.selectedDeviceIndex(), 2);
  EXPECT_EQ(w.Text_vektnavn->text(), "Vekt 3") << "the fields keep what was typed";
  for (int i = 1; i <= 3; ++i)
    EXPECT_TRUE(std::filesystem::exists(root() / deviceFolderName(i) / "zq_transfer"));

  // korcom's next run sees the flag: it says so and sends every article.
  korcom::DriverState k;
  k.core.programFolder = root();
  korcom::lesIni(k);
  EXPECT_NE(std::find(k.core.statusList.begin(), k.core.statusList.end(),
                      "Nye enheter finnes, ESS blir deaktivert"),
            k.core.statusList.end());
  EXPECT_EQ(k.core.essEnable, 0);
  korcom::DriverState next;
  next.core.programFolder = root();
  korcom::lesIni(next);
  EXPECT_EQ(next.core.essEnable, 1) << "the flag is reset after one run";
}

TEST_F(DeviceEditing, EmptyFieldsAndAUsedNumberAreAskedAbout) {
  level(2);
  device("Første", "10.0.0.1", "ZQ", "1", "5");
  KorComApp& w = open();
  fill("Ny", "10.0.0.2", "ZQ", "", true, false, false);
  press(w.Command_nyvekt);
  ASSERT_EQ(messages.messages.size(), 1u);
  EXPECT_EQ(messages.messages[0].title, "FEIL");
  EXPECT_EQ(messages.messages[0].text, "Alle felter må fylles ut...");
  EXPECT_EQ(messages.messages[0].button2, " ");

  fill("Ny", "10.0.0.2", "ZQ", "5", true, false, false);
  messages.answers = {"Nei"};
  press(w.Command_nyvekt);
  ASSERT_EQ(messages.messages.size(), 3u);
  // Each box has a title of its own, as every other of the program's.
  EXPECT_EQ(messages.messages[1].title, "Device ID i bruk");
  EXPECT_EQ(messages.messages[1].text, "Denne id er i bruk! Vil du benytte samme id på denne enheten også?");
  EXPECT_EQ(messages.messages[2].title, "Enhet ikke lagret");
  EXPECT_EQ(messages.messages[2].text, "Enheten \"Ny\" ble ikke lagret.");
  EXPECT_EQ(stored(root()).size(), 1u);
  EXPECT_EQ(w.Text_vektnavn->text(), "Ny") << "what was typed stays for another number";
  messages.answers = {"Ja"};
  press(w.Command_nyvekt);
  const auto rows = stored(root());
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].ident, "5");
}

TEST_F(DeviceEditing, AnAddressThatIsNeitherIPv4NorAHostNameIsRefused) {
  level(2);
  device("Første", "10.0.0.1", "ZQ", "1", "5");
  KorComApp& w = open();
  const char* refused[] = {"127.0.0.300", "10.0.0 .2", "vekt 2",       " 10.0.0.2", "10.0.0",
                           "1.2.3.4.5",   "-vekt",     "vekt..butikk", "vekt_2",    "vekt-.no"};
  for (const char* address : refused) {
    messages.messages.clear();
    fill("Ny", address, "ZQ", "2", true, false, false);
    press(w.Command_nyvekt);
    ASSERT_EQ(messages.messages.size(), 1u) << address;
    EXPECT_EQ(messages.messages[0].title, "FEIL");
    EXPECT_EQ(messages.messages[0].text, QString("Ugyldig IP adresse eller DNS navn: \"%1\"").arg(address));
    EXPECT_EQ(stored(root()).size(), 1u) << address;
    // Back in the address, selected, to be typed over.
    EXPECT_EQ(w.focusWidget(), w.Text_ip_dns) << address;
    EXPECT_EQ(w.Text_ip_dns->selectedText(), address);
  }
  // The same check guards a change of the selected device.
  messages.messages.clear();
  w.FG_Vekter->setRow(2);
  fill("Første", "127.0.0.300", "ZQ", "6", true, false, false);
  press(w.Command_oppdaterenhet);
  ASSERT_EQ(messages.messages.size(), 1u);
  EXPECT_EQ(stored(root())[0].ip, "10.0.0.1");
  EXPECT_EQ(w.focusWidget(), w.Text_ip_dns);

  messages.messages.clear();
  int n = 10;
  for (const char* address : {"10.0.0.2", "vekt-2.butikk.local", "Vekt3", "255.255.255.255"}) {
    fill("Ny", address, "ZQ", QString::number(++n), true, false, false);
    press(w.Command_nyvekt);
    EXPECT_EQ(stored(root()).back().ip, address);
  }
  EXPECT_TRUE(messages.messages.empty());
}

TEST_F(DeviceEditing, ChangingTheSelectedDeviceWritesItsRowAndClearsTheFields) {
  level(2);
  threeScales();
  KorComApp& w = open();
  clickDevice(1);
  EXPECT_EQ(w.Text_vektnavn->text(), "B") << "a press copies the device into the fields";
  EXPECT_EQ(w.Combo_id->currentText(), "2");
  w.Text_vektnavn->setText("B ny");
  w.Check_vektaktiv->setChecked(false);
  w.Combo_vekttype->setCurrentIndex(w.Combo_vekttype->findText("PV"));
  // Keeping its own number asks nothing: no other device holds it.
  press(w.Command_oppdaterenhet);
  EXPECT_TRUE(messages.messages.empty());
  const auto rows = stored(root());
  EXPECT_EQ(rows[1].navn, "B ny");
  EXPECT_EQ(rows[1].type, "PV");
  EXPECT_EQ(rows[1].aktiv, "False");
  EXPECT_EQ(rows[0].navn, "A");
  EXPECT_EQ(w.FG_Vekter->TextMatrix(3, 2), "B ny");
  EXPECT_EQ(w.FG_Vekter->TextMatrix(3, 0), kUnticked);
  EXPECT_EQ(w.FG_Vekter->TextMatrix(2, 0), kTicked);
  EXPECT_EQ(w.selectedDeviceIndex(), 1) << "the changed device stays current";
  EXPECT_EQ(w.Text_vektnavn->text(), "B ny") << "the panel shows it as stored";

  // Without a number the device would have none: refused.
  clickDevice(0);
  w.Combo_id->setCurrentIndex(-1);
  press(w.Command_oppdaterenhet);
  EXPECT_EQ(messages.messages.back().text, "Alle felter må fylles ut...");
  EXPECT_EQ(stored(root())[0].ident, "1");

  // With the hidden row current no device is selected: nothing is changed
  // and nothing deleted, not even the first device.
  clickDevice(0);
  w.FG_Vekter->setRow(1);
  EXPECT_EQ(w.selectedDeviceIndex(), -1);
  w.Text_vektnavn->setText("Feil");
  const auto count = messages.messages.size();
  press(w.Command_oppdaterenhet);
  deleteSelected();
  EXPECT_EQ(messages.messages.size(), count);
  EXPECT_EQ(stored(root())[0].navn, "A");
  EXPECT_EQ(stored(root()).size(), 3u);
}

TEST_F(DeviceEditing, AnUpdateToAnotherDevicesNumberAsksAndNeiStoresNothingAndSaysSo) {
  level(2);
  threeScales();
  KorComApp& w = open();
  clickDevice(1);
  w.Text_vektnavn->setText("B ny");
  w.Check_vektaktiv->setChecked(false);
  w.Combo_id->setCurrentIndex(w.Combo_id->findText("3"));
  messages.answers = {"Nei"};
  press(w.Command_oppdaterenhet);
  ASSERT_EQ(messages.messages.size(), 2u);
  EXPECT_EQ(messages.messages[0].title, "Device ID i bruk");
  EXPECT_EQ(messages.messages[0].text, "Denne id er i bruk! Vil du benytte samme id på denne enheten også?");
  EXPECT_EQ(messages.messages[1].title, "Enhet ikke oppdatert");
  EXPECT_EQ(messages.messages[1].text,
            "Enheten \"B\" ble ikke oppdatert. Feltene viser enheten slik den er lagret.");
  EXPECT_EQ(stored(root())[1].navn, "B");
  EXPECT_EQ(stored(root())[1].ident, "2");
  // The panel shows what is stored, as the grid does.
  EXPECT_EQ(w.Text_vektnavn->text(), "B");
  EXPECT_EQ(w.Combo_id->currentText(), "2");
  EXPECT_TRUE(w.Check_vektaktiv->isChecked());
  EXPECT_EQ(w.FG_Vekter->TextMatrix(3, 2), "B");

  w.Combo_id->setCurrentIndex(w.Combo_id->findText("3"));
  messages.answers = {"Ja"};
  press(w.Command_oppdaterenhet);
  ASSERT_EQ(messages.messages.size(), 3u);
  EXPECT_EQ(stored(root())[1].ident, "3");
  EXPECT_EQ(stored(root())[2].ident, "3");
}

TEST_F(DeviceEditing, DeletingTheMiddleDeviceLeavesTheThirdItsOwnTablesInFolderTwo) {
  level(2);
  threeScales();
  for (int i = 1; i <= 3; ++i)
    test::writeBytes(root() / deviceFolderName(i) / "PLST.QD", "PLST " + std::to_string(i));
  KorComApp& w = open();
  clickDevice(1);
  w.Text_vektnavn->setText("B endret");
  w.Check_opprinnelse_fisk->setChecked(true);
  messages.answers = {"Nei"};
  deleteSelected();
  ASSERT_EQ(messages.messages.size(), 1u);
  EXPECT_EQ(messages.messages[0].title, "Slette enhet?");
  EXPECT_EQ(messages.messages[0].text, "Vil du virkelig slette\r\nB?");
  EXPECT_EQ(stored(root()).size(), 3u);
  // "Nei" leaves the panel on the selected device, as stored, with every
  // field; the grid keeps the focus, and the next update needs nothing more.
  EXPECT_EQ(w.selectedDeviceIndex(), 1);
  EXPECT_EQ(w.Text_vektnavn->text(), "B");
  EXPECT_EQ(w.Text_ip_dns->text(), "10.0.0.2");
  EXPECT_EQ(w.Combo_vekttype->currentText(), "ZQ");
  EXPECT_EQ(w.Combo_id->currentText(), "2");
  EXPECT_TRUE(w.Check_vektaktiv->isChecked());
  EXPECT_FALSE(w.Check_opprinnelse_fisk->isChecked());
  EXPECT_TRUE(w.FG_Vekter->hasFocus());
  w.Text_ip_dns->setText("10.0.0.22");
  press(w.Command_oppdaterenhet);
  ASSERT_EQ(messages.messages.size(), 1u);
  EXPECT_EQ(stored(root())[1].navn, "B");
  EXPECT_EQ(stored(root())[1].ip, "10.0.0.22");

  clickDevice(1);
  messages.answers = {"Ja"};
  deleteSelected();
  const auto rows = stored(root());
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].navn, "C");
  EXPECT_EQ(state.data.g_AntEnheter, 2);
  EXPECT_EQ(w.FG_Vekter->Rows(), 4);
  EXPECT_EQ(w.FG_Vekter->TextMatrix(3, 2), "C");
  EXPECT_EQ(test::readBytes(root() / "ENHET_01/PLST.QD"), "PLST 1");
  EXPECT_EQ(test::readBytes(root() / "ENHET_02/PLST.QD"), "PLST 3");
  EXPECT_FALSE(std::filesystem::exists(root() / "ENHET_03"));
}

TEST_F(DeviceEditing, APriceLabellerCannotBeGivenAKeyboardOrADisplayAtAnyLevel) {
  device("Vekt", "10.0.0.1", "ZQ", "1", "1");
  device("Merker", "10.0.0.2", "PV", "1", "2");
  for (int n : {2, 1, 0}) {
    level(n);
    KorComApp& w = open();
    QSignalSpy actions(&w, &KorComApp::actionRequested);
    ui::ExplorerBarItems& items = w.vbalExp_Main->Bars().Item(QString("TITTEL2"))->Items();
    clickDevice(1);
    EXPECT_FALSE(items.Item(QString("HANDLING_KONFIGTAST"))->CanClick()) << "level " << n;
    EXPECT_FALSE(items.Item(QString("HANDLING_KONFIGDISP"))->CanClick()) << "level " << n;
    EXPECT_TRUE(items.Item(QString("HANDLING_KONFIGTOPPBUNN"))->CanClick());
    QTest::mouseClick(items.Item(QString("HANDLING_KONFIGTAST"))->widget(), Qt::LeftButton);
    EXPECT_EQ(actions.count(), 0) << "level " << n;
    clickDevice(0);
    EXPECT_TRUE(items.Item(QString("HANDLING_KONFIGTAST"))->CanClick());
    EXPECT_TRUE(items.Item(QString("HANDLING_KONFIGDISP"))->CanClick());
  }
}

TEST_F(DeviceEditing, ADoubleClickShowsEveryFieldOfTheDevice) {
  level(1);
  device("Merker", "10.0.0.2", "PV", "0", "9");
  KorComApp& w = open();
  QStringList seen;
  testing::onNextModal([&](QWidget* dialog) {
    auto* info = qobject_cast<frmEnhetsInfo*>(dialog);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->windowTitle(), "EnhetsInfo");
    for (int r = 0; r < info->fg_EnhetsInfo->Rows(); ++r) {
      seen << info->fg_EnhetsInfo->TextMatrix(r, 0) + "=" + info->fg_EnhetsInfo->TextMatrix(r, 1);
    }
    testing::grabToPng(*info, "frmEnhetsInfo");
    QTest::mouseClick(info->Command_enhetsinfoOK, Qt::LeftButton);
  });
  ui::FlexGrid& g = *w.FG_Vekter;
  QTest::mouseDClick(g.viewport(), Qt::LeftButton, {}, g.cellRect(2, 2).center());
  EXPECT_EQ(seen, (QStringList{"EnhetsID=9", "Aktiv=NEI", "Opprinnelse=NEI", "Opprinnelse Fisk=NEI",
                               "Enhetsnavn=Merker", "Enhetstype=PV", "DNS/IP=10.0.0.2", "TypeBetegnelse=Null",
                               "ProgramVersjon=Null"}));
}

TEST_F(DeviceEditing, NoDeviceIsAddedOrDeletedWhileATransferRunsInADeviceFolder) {
  level(2);
  device("A", "10.0.0.1", "ZQ", "1", "1");
  std::string m;
  ASSERT_TRUE(regenererEnhetKataloger(root(), sourcesAfterNewDevice(1), m)) << m;
  const auto program = root() / "ENHET_01/zq_transfer";
  std::filesystem::copy_file("/bin/sleep", program, std::filesystem::copy_options::overwrite_existing);
  QProcess transfer;
  transfer.setWorkingDirectory(QString::fromStdString(program.parent_path().string()));
  transfer.start(QString::fromStdString(program.string()), {"30"});
  ASSERT_TRUE(transfer.waitForStarted(korvell::test::patienceMs(30000)));
  KorComApp& w = open();
  fill("B", "10.0.0.2", "ZQ", "2", true, false, false);
  press(w.Command_nyvekt);
  ASSERT_EQ(messages.messages.size(), 1u);
  EXPECT_NE(messages.messages[0].text.indexOf("ENHET_01"), -1) << messages.messages[0].text.toStdString();
  clickDevice(0);
  deleteSelected();
  EXPECT_EQ(messages.messages.size(), 2u) << "refused before the question";
  EXPECT_EQ(stored(root()).size(), 1u);
  transfer.kill();
  transfer.waitForFinished();
}

}  // namespace
}  // namespace korvell::korapp
