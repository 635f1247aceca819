// The remote administration windows and the old start menu: the device list
// opens the chosen device's service page, fetched from a real HTTP server on
// loopback; a device that does not answer is said so in the window.
#include <QAccessible>
#include <QListWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextBrowser>
#include <QTimer>
#include <memory>

#include "device_fixture.h"
#include "frmDash.h"
#include "frmDash_V2.h"
#include "frmRemote.h"
#include "support/loopback.h"
#include "windowfocus.h"

namespace korvell::korapp {
namespace {

// Serves one answer to every request; records the request lines. A silent
// server takes connections and never answers; a dripping one sends the head
// of a page and then one byte of it now and then, without end.
class PageServer : public QObject {
 public:
  enum Behaviour { Answers, Silent, Drips };

  explicit PageServer(QByteArray page, Behaviour behaviour = Answers,
                      const QHostAddress& at = QHostAddress::LocalHost)
      : answer_("HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                QByteArray::number(page.size()) + "\r\n\r\n" + page),
        behaviour_(behaviour) {
    EXPECT_TRUE(server_.listen(at));
    connect(&server_, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* s = server_.nextPendingConnection()) {
        connect(s, &QTcpSocket::readyRead, s, [this, s] {
          request_ += s->readAll();
          if (behaviour_ == Silent || !request_.contains("\r\n\r\n")) return;
          requests << QString::fromLatin1(request_.left(request_.indexOf("\r\n")));
          request_.clear();
          if (behaviour_ == Drips) {
            s->write("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<html><body>");
            auto* drip = new QTimer(s);
            connect(drip, &QTimer::timeout, s, [s] { s->write("."); });
            drip->start(50);
            return;
          }
          s->write(answer_);
          s->disconnectFromHost();
        });
      }
    });
  }
  // Answers every request with a redirect to `location`.
  static std::unique_ptr<PageServer> redirecting(const QString& location) {
    auto server = std::make_unique<PageServer>(QByteArray());
    server->answer_ =
        "HTTP/1.0 302 Found\r\nLocation: " + location.toLatin1() + "\r\nContent-Length: 0\r\n\r\n";
    return server;
  }
  std::string address() const {
    return server_.serverAddress().toString().toStdString() + ":" + std::to_string(server_.serverPort());
  }
  QStringList requests;

 private:
  QTcpServer server_;
  QByteArray answer_, request_;
  Behaviour behaviour_;
};

bool isDialogBlue(const QImage& shot, QPoint at) {
  return shot.pixelColor(at) == QColor(214, 227, 252);
}

class RemoteWindows : public DeviceWindowTest {};

TEST_F(RemoteWindows, TheOldMenuListsItsItemsAndItsRemoteItemOpensTheChosenDevicesPage) {
  PageServer server("<html><body><h1>Service</h1><p>Vekt B &#8211; alt i orden</p></body></html>");
  device("Vekt A", "127.0.0.1:9", "ZQ", "1", "1");
  device("Vekt B", server.address(), "ZQ", "1", "2");
  level(2);
  int exits = 0;
  frmDash_V2::DashActions h;
  h.avsluttProgram = [&] { ++exits; };
  auto dash = std::make_unique<frmDash>(state, images.get(), h);
  EXPECT_FALSE(dash->isVisible());
  EXPECT_EQ(dash->windowTitle(), "Korvell Konfigurasjon ()");
  ui::ListBar& bar = *dash->vbalLBar_Hovedmeny;
  ASSERT_EQ(bar.count(), 1);
  EXPECT_EQ(bar.itemText(0), "Hovedmeny");
  QListWidget* meny = bar.group("HOVEDMENY");
  ASSERT_TRUE(meny);
  QStringList keys, captions;
  for (int i = 0; i < meny->count(); ++i) {
    keys << ui::ListBar::key(meny->item(i));
    captions << meny->item(i)->text();
    EXPECT_FALSE(meny->item(i)->icon().isNull()) << i;
  }
  EXPECT_EQ(keys, QStringList({"ENHETER", "INSTILLINGER", "REMOTEADMIN", "AVSLUTT"}));
  EXPECT_EQ(captions, QStringList({"Enheter", "Instillinger", "Fjernstyr Enheter", "Avslutt Programmet"}));
  dash->show();
  korvell::testing::grabToPng(*dash, "frmDash");
  dash->hide();

  QString page;
  QStringList listed;
  korvell::testing::onNextModal([&](QWidget* w) {
    auto* remote = qobject_cast<frmRemote*>(w);
    ASSERT_TRUE(remote);
    for (int i = 0; i < remote->List_remoteenheter->count(); ++i)
      listed << remote->List_remoteenheter->item(i)->text();
    korvell::testing::grabToPng(*remote, "frmRemote");
    korvell::testing::onNextModal([&](QWidget* c) {
      auto* control = qobject_cast<frmRemoteControl*>(c);
      if (control) {
        QSignalSpy shown(control, &frmRemoteControl::pageShown);
        if (shown.count() == 0) shown.wait(korvell::test::patienceMs(5000));
        page = control->WebBrowser->toPlainText();
        korvell::testing::grabToPng(*control, "frmRemoteControl");
      }
      qobject_cast<QDialog*>(c)->done(QDialog::Rejected);
    });
    QListWidget* list = remote->List_remoteenheter;
    const QPoint second = list->visualItemRect(list->item(1)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, second);
    QTest::mouseClick(remote->Command_remavbryt, Qt::LeftButton);
  });
  bar.clickItem(bar.item("REMOTEADMIN"));
  EXPECT_EQ(listed, QStringList({"Vekt A", "Vekt B"}));
  EXPECT_EQ(state.data.g_RemoteUrl, "http://" + server.address() + "/service.htm");
  EXPECT_EQ(server.requests, QStringList({"GET /service.htm HTTP/1.1"}));
  EXPECT_TRUE(page.contains("Service")) << page.toStdString();
  EXPECT_TRUE(page.contains("Vekt B \u2013 alt i orden")) << page.toStdString();
  EXPECT_EQ(state.data.g_AntEnheter, 0) << "Avbryt lets go of the list";
  EXPECT_TRUE(state.data.g_Enheter.empty());

  // "Avslutt Programmet" runs the exit procedure, and only once although the
  // window is unloaded afterwards.
  bar.clickItem(bar.item("AVSLUTT"));
  dash.reset();
  EXPECT_EQ(exits, 1);

  level(1);
  frmDash plain(state, images.get(), {});
  QListWidget* kort = plain.vbalLBar_Hovedmeny->group("HOVEDMENY");
  ASSERT_EQ(kort->count(), 2);
  EXPECT_EQ(ui::ListBar::key(kort->item(1)), "AVSLUTT");
}

// Refused, and taken but never answered: either way the window says that the
// device does not answer, within the time it allows the page.
TEST_F(RemoteWindows, ADeviceThatDoesNotAnswerIsSaidSoInTheWindow) {
  PageServer silent("", PageServer::Silent);
  for (const std::string& address :
       {"127.0.0.1:" + std::to_string(test::freeLoopbackPort()), silent.address()}) {
    state.data.g_RemoteUrl = remoteUrl(address).toStdString();
    frmRemoteControl control(state, nullptr, 300);
    QSignalSpy shown(&control, &frmRemoteControl::pageShown);
    control.show();
    ASSERT_TRUE(shown.count() == 1 || shown.wait(korvell::test::patienceMs(10000))) << address;
    EXPECT_FALSE(shown.at(0).at(0).toBool());
    EXPECT_TRUE(control.WebBrowser->toPlainText().startsWith("Enheten svarer ikke.")) << address;
    EXPECT_TRUE(control.WebBrowser->toPlainText().contains(QString::fromStdString(state.data.g_RemoteUrl)));
    korvell::testing::grabToPng(control, "frmRemoteControl_no_answer");
  }
}

// The whole fetch has the window's time, however the device spends it: one
// that drips a byte now and then, each well within the time, is cut off too.
TEST_F(RemoteWindows, ADeviceThatDripsItsPageIsCutOffAtTheWindowsTime) {
  PageServer dripping("", PageServer::Drips);
  state.data.g_RemoteUrl = remoteUrl(dripping.address()).toStdString();
  frmRemoteControl control(state, nullptr, 500);
  QSignalSpy shown(&control, &frmRemoteControl::pageShown);
  control.show();
  ASSERT_TRUE(shown.count() == 1 || shown.wait(korvell::test::patienceMs(20000)))
      << "the window is still loading";
  EXPECT_FALSE(shown.at(0).at(0).toBool());
  EXPECT_EQ(dripping.requests, QStringList({"GET /service.htm HTTP/1.1"}));
  EXPECT_TRUE(control.WebBrowser->toPlainText().startsWith("Enheten svarer ikke."))
      << control.WebBrowser->toPlainText().toStdString();
  EXPECT_TRUE(control.WebBrowser->toPlainText().contains("Ingen svar innen 0.5 sekunder."));
}

// A redirect is followed only on the device's own address: a page on the
// same host is shown, another host is never asked.
TEST_F(RemoteWindows, ARedirectIsFollowedOnlyToTheDevicesOwnAddress) {
  PageServer sameHost("<html><body><p>Annen side</p></body></html>");
  PageServer otherHost("<html><body><p>Fremmed side</p></body></html>", PageServer::Answers,
                       QHostAddress("127.0.0.2"));
  struct Case {
    PageServer* target;
    bool followed;
  };
  for (const Case& c : {Case{&sameHost, true}, Case{&otherHost, false}}) {
    const QString location = "http://" + QString::fromStdString(c.target->address()) + "/annen.htm";
    auto device = PageServer::redirecting(location);
    state.data.g_RemoteUrl = remoteUrl(device->address()).toStdString();
    frmRemoteControl control(state, nullptr, 5000);
    QSignalSpy shown(&control, &frmRemoteControl::pageShown);
    control.show();
    ASSERT_TRUE(shown.count() == 1 || shown.wait(korvell::test::patienceMs(20000))) << location.toStdString();
    EXPECT_EQ(shown.at(0).at(0).toBool(), c.followed) << location.toStdString();
    const QString text = control.WebBrowser->toPlainText();
    if (c.followed) {
      EXPECT_EQ(c.target->requests, QStringList({"GET /annen.htm HTTP/1.1"}));
      EXPECT_TRUE(text.contains("Annen side")) << text.toStdString();
    } else {
      EXPECT_TRUE(c.target->requests.isEmpty()) << c.target->requests.join(' ').toStdString();
      EXPECT_EQ(text, "Siden " + QString::fromStdString(state.data.g_RemoteUrl) +
                          " kunne ikke hentes:\nEnheten viser videre til en annen adresse (" + location +
                          "); den følges ikke.");
      korvell::testing::grabToPng(control, "frmRemoteControl_redirect_elsewhere");
    }
  }
}

TEST_F(RemoteWindows, TheWindowsHaveTheirSizesColoursAndTabOrder) {
  frmRemote remote(state);
  remote.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&remote, korvell::test::patienceMs(5000)));
  EXPECT_EQ(remote.windowTitle(), "Fjernstyr enhet");
  EXPECT_EQ(remote.size(), QSize(221, 319));
  EXPECT_EQ(remote.List_remoteenheter->geometry(), QRect(12, 10, 195, 264));
  EXPECT_EQ(remote.Command_remoteConnect->geometry(), QRect(24, 280, 81, 21));
  EXPECT_EQ(remote.Command_remavbryt->text(), "Avbryt");
  EXPECT_FALSE(remote.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
  EXPECT_TRUE(isDialogBlue(remote.grab().toImage(), {2, 2}));
  remote.List_remoteenheter->setFocus();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), remote.Command_remoteConnect);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), remote.Command_remavbryt);
  // Nothing chosen: "Koble til" opens nothing.
  EXPECT_FALSE(korvell::testing::modalShownDuring([&] { remote.Command_remoteConnect->click(); }));
  // Esc is "Avbryt".
  state.data.g_AntEnheter = 3;
  QTest::keyClick(&remote, Qt::Key_Escape);
  EXPECT_FALSE(remote.isVisible());
  EXPECT_EQ(state.data.g_AntEnheter, 0);

  frmEnhetProgr progr;
  progr.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&progr, korvell::test::patienceMs(5000)));
  EXPECT_EQ(progr.windowTitle(), "Oppretter ny enhet");
  EXPECT_TRUE(progr.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(progr.size(), QSize(300, 61));
  EXPECT_EQ(progr.Label_oppretter->geometry(), QRect(12, 8, 271, 45));
  EXPECT_TRUE(progr.Label_oppretter->font().bold());
  const QImage note = progr.grab().toImage();
  EXPECT_TRUE(isDialogBlue(note, {2, 2}));
  EXPECT_TRUE(isDialogBlue(note, {14, 10})) << "the label has the form's colour";
  korvell::testing::grabToPng(progr, "frmEnhetProgr");

  frmOpprinnelse opprinnelse;
  opprinnelse.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&opprinnelse, korvell::test::patienceMs(5000)));
  EXPECT_EQ(opprinnelse.windowTitle(), "Opprinnelse");
  EXPECT_EQ(opprinnelse.size(), QSize(384, 267));
  EXPECT_TRUE(isDialogBlue(opprinnelse.grab().toImage(), {100, 100}));
  korvell::testing::grabToPng(opprinnelse, "frmOpprinnelse");
}

TEST_F(RemoteWindows, TheStartWindowsMembersShowTheDeviceWindowAndAnEmptyRemoteList) {
  level(2);
  device("Vekt A", "10.0.0.1", "ZQ", "1", "1");
  int modal = 0;
  frmDash_V2::DashActions h;
  h.showDevicesModal = [&] { ++modal; };
  frmDash_V2 start(state, h);
  EXPECT_EQ(QAccessible::queryAccessibleInterface(&start)->role(), QAccessible::Window);
  start.visHovedvinduModal();
  EXPECT_EQ(modal, 1);
  int entries = -1;
  korvell::testing::onNextModal([&](QWidget* w) {
    auto* remote = qobject_cast<frmRemote*>(w);
    if (remote) entries = remote->List_remoteenheter->count();
    qobject_cast<QDialog*>(w)->done(QDialog::Rejected);
  });
  start.visRemoteModal();
  EXPECT_EQ(entries, 0);
}

// Tab goes "Innstillinger", "Avslutt programmet", "Enheter", and the window
// opens on the first of them.
TEST_F(RemoteWindows, TheStartWindowsTabOrderBeginsWithInnstillinger) {
  level(2);
  frmDash_V2 start(state, {});
  QStringList order;
  for (QWidget* w = start.nextInFocusChain(); w != &start; w = w->nextInFocusChain()) {
    if (auto* b = qobject_cast<QPushButton*>(w)) order << b->objectName();
  }
  EXPECT_EQ(order, QStringList({"btnInstillinger", "btnLukk", "bntEnheter"}));
  EXPECT_EQ(ui::firstControl(&start), start.btnInstillinger);
}

}  // namespace
}  // namespace korvell::korapp
