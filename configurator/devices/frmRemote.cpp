#include "frmRemote.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include "KorAppDb.h"
#include "ole.h"
#include "placecontrol.h"
#include "sCenterForm.h"

namespace korvell::korapp {

using ui::place;

namespace {

QSize twips(int width, int height) {
  return {ui::twipsToPixels(width), ui::twipsToPixels(height)};
}

// A page larger than this is no service page: the rest is not read.
constexpr qint64 kMaxPage = 4 * 1024 * 1024;

}  // namespace

QString remoteUrl(const std::string& adresse) {
  return QStringLiteral("http://") + QString::fromStdString(adresse) + QStringLiteral("/service.htm");
}

// ------------------------------------------------------------ frmRemoteControl

frmRemoteControl::frmRemoteControl(KorAppState& state, QWidget* parent, int timeoutMs)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      state_(state),
      network_(new QNetworkAccessManager(this)),
      timeoutMs_(timeoutMs) {
  ui::setControlName(this, QStringLiteral("frmRemoteControl"));
  setWindowTitle(QString());
  WebBrowser = place(new QTextBrowser(this), "WebBrowser", 60, 30, 8205, 6855);
  WebBrowser->setOpenLinks(false);
  connect(network_, &QNetworkAccessManager::finished, this, &frmRemoteControl::replyFinished);
  Form_Load();
}

void frmRemoteControl::Form_Load() {
  // Outer size 8400 x 7410 twips; without a frame yet, the client area takes it.
  setFixedSize(twips(8400, 7410));
  WebBrowser->resize(twips(8205, 6855));
  sCenterForm(*this);
  const QUrl url(QString::fromStdString(state_.data.g_RemoteUrl));
  WebBrowser->setPlainText(QStringLiteral("Henter ") + url.toString() + QStringLiteral(" ..."));
  QNetworkRequest request(url);
  request.setTransferTimeout(timeoutMs_);
  // Every redirect is looked at before it is followed.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
  QNetworkReply* reply = network_->get(request);
  // A device that sends without end is cut off.
  connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
    if (received > kMaxPage) {
      reply->setProperty("tooLarge", true);
      reply->abort();
    }
  });
  // The transfer timeout only notices silence: a device that drips a byte
  // now and then would keep the window loading for ever. The whole fetch
  // gets the same time.
  auto* deadline = new QTimer(reply);
  deadline->setSingleShot(true);
  connect(deadline, &QTimer::timeout, reply, &QNetworkReply::abort);
  deadline->start(timeoutMs_);
  // The page is the device's own: a redirect may lead elsewhere on the
  // device, never to another host.
  const QString host = url.host();
  connect(reply, &QNetworkReply::redirected, reply, [reply, host](const QUrl& to) {
    if (to.host().compare(host, Qt::CaseInsensitive) == 0) {
      emit reply->redirectAllowed();
      return;
    }
    reply->setProperty("redirectedTo", to.toString());
    reply->abort();
  });
}

void frmRemoteControl::replyFinished(QNetworkReply* reply) {
  reply->deleteLater();
  QString url = reply->url().toString();
  if (reply->error() != QNetworkReply::NoError) {
    // An aborted transfer is one that ran out of time, unless it was cut for
    // its size or for a redirect away from the device.
    QString lead = QStringLiteral("Enheten svarer ikke.\n\n");
    QString why = reply->errorString();
    if (reply->property("tooLarge").toBool()) {
      why = QStringLiteral("Siden er større enn %1 MB.").arg(kMaxPage / (1024 * 1024));
    } else if (const QString to = reply->property("redirectedTo").toString(); !to.isEmpty()) {
      // The device answered; the page asked for is the one staff know.
      lead.clear();
      url = QString::fromStdString(state_.data.g_RemoteUrl);
      why = QStringLiteral("Enheten viser videre til en annen adresse (%1); den følges ikke.").arg(to);
    } else if (reply->error() == QNetworkReply::OperationCanceledError) {
      why = QStringLiteral("Ingen svar innen %1 sekunder.").arg(timeoutMs_ / 1000.0);
    }
    WebBrowser->setPlainText(lead + QStringLiteral("Siden ") + url + QStringLiteral(" kunne ikke hentes:\n") +
                             why);
    emit pageShown(false);
    return;
  }
  WebBrowser->setHtml(QString::fromUtf8(reply->read(kMaxPage)));
  emit pageShown(true);
}

// ------------------------------------------------------------ frmRemote

frmRemote::frmRemote(KorAppState& state, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      state_(state) {
  ui::setControlName(this, QStringLiteral("frmRemote"));
  setWindowTitle(QStringLiteral("Fjernstyr enhet"));
  setFixedSize(twips(3315, 4785));
  List_remoteenheter = place(new QListWidget(this), "List_remoteenheter", 180, 150, 2925, 3960);
  Command_remoteConnect = place(new QPushButton(QStringLiteral("Koble til"), this), "Command_remoteConnect",
                                360, 4200, 1215, 315);
  Command_remavbryt =
      place(new QPushButton(QStringLiteral("Avbryt"), this), "Command_remavbryt", 1680, 4200, 1215, 315);
  Command_remoteConnect->setAutoDefault(false);
  Command_remavbryt->setAutoDefault(false);
  setTabOrder(List_remoteenheter, Command_remoteConnect);
  setTabOrder(Command_remoteConnect, Command_remavbryt);
  connect(List_remoteenheter, &QListWidget::itemDoubleClicked, this, &frmRemote::List_remoteenheter_DblClick);
  connect(Command_remoteConnect, &QPushButton::clicked, this, &frmRemote::Command_remoteConnect_Click);
  connect(Command_remavbryt, &QPushButton::clicked, this, &frmRemote::Command_remavbryt_Click);
  // Esc is the cancel button.
  connect(this, &QDialog::rejected, this, [this] {
    state_.data.g_Enheter.clear();
    state_.data.g_AntEnheter = 0;
  });
  Form_Load();
}

void frmRemote::Form_Load() {
  ui::setBackColor(this, ui::kDialogBackColor);
}

void frmRemote::Command_remoteConnect_Click() {
  const int i = List_remoteenheter->currentRow();
  if (i < 0 || i >= state_.data.g_AntEnheter || std::size_t(i) >= state_.data.g_Enheter.size()) return;
  state_.data.g_RemoteUrl = remoteUrl(state_.data.g_Enheter[std::size_t(i)][kEnhetsIP]).toStdString();
  frmRemoteControl control(state_, this);
  control.exec();
}

void frmRemote::List_remoteenheter_DblClick() {
  Command_remoteConnect_Click();
}

void frmRemote::Command_remavbryt_Click() {
  reject();
}

// ------------------------------------------------------------ the two notes

frmEnhetProgr::frmEnhetProgr(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
  ui::setControlName(this, QStringLiteral("frmEnhetProgr"));
  setWindowTitle(QStringLiteral("Oppretter ny enhet"));
  setFixedSize(twips(4500, 915));
  Label_oppretter = place(new QLabel(QStringLiteral("Oppretter enhet, og regenerer kataloger"), this),
                          "Label_oppretter", 180, 120, 4065, 675);
  Label_oppretter->setAlignment(Qt::AlignCenter);
  Label_oppretter->setWordWrap(true);
  Label_oppretter->setFont(ui::formFont(QStringLiteral("MS Sans Serif"), 12, true));
  Form_Load();
}

void frmEnhetProgr::Form_Load() {
  ui::setBackColor(this, ui::kDialogBackColor);
  ui::setBackColor(Label_oppretter, ui::kDialogBackColor);
  sCenterForm(*this);
}

frmOpprinnelse::frmOpprinnelse(QWidget* parent) : QDialog(parent) {
  ui::setControlName(this, QStringLiteral("frmOpprinnelse"));
  setWindowTitle(QStringLiteral("Opprinnelse"));
  resize(twips(5760, 4005));
  Form_Load();
}

void frmOpprinnelse::Form_Load() {
  ui::setBackColor(this, ui::kDialogBackColor);
}

// ------------------------------------------------------------ visRemoteAdmin

void visRemoteAdmin(KorAppState& state, QWidget* parent) {
  state.data.g_AntEnheter = 0;
  frmRemote form(state, parent);
  sCenterForm(form);
  lastEnheter_ADO(state.data, true);
  for (int i = 0; i < state.data.g_AntEnheter && std::size_t(i) < state.data.g_Enheter.size(); ++i)
    form.List_remoteenheter->addItem(
        QString::fromStdString(state.data.g_Enheter[std::size_t(i)][kEnhetsNavn]));
  form.exec();
}

}  // namespace korvell::korapp
