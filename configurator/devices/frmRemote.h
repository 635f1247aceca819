// The remote administration of devices: a list of the devices, from which
// the service page of the chosen one opens in a window of its own; and two
// small windows of the device set-up, a progress note and an empty
// "Opprinnelse" window. No control of the program opens them: the start
// windows' members and the old menu's item do.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTextBrowser>

#include "KorAppState.h"

class QNetworkAccessManager;
class QNetworkReply;

namespace korvell::korapp {

// The device's service page at g_RemoteUrl, fetched over HTTP and shown as
// rich text; a device that does not answer gets a text saying so. Redirects
// are followed only to the same host.
class frmRemoteControl : public QDialog {
  Q_OBJECT

 public:
  // `timeoutMs`: how long the whole fetch may take, redirects and all, before
  // the device counts as not answering.
  explicit frmRemoteControl(KorAppState& state, QWidget* parent = nullptr, int timeoutMs = 10000);

  QTextBrowser* WebBrowser;

  void Form_Load();

 signals:
  // The page, or the text that stands in its place, is shown.
  void pageShown(bool fetched);

 private:
  void replyFinished(QNetworkReply* reply);

  KorAppState& state_;
  QNetworkAccessManager* network_;
  int timeoutMs_;
};

class frmRemote : public QDialog {
  Q_OBJECT

 public:
  explicit frmRemote(KorAppState& state, QWidget* parent = nullptr);

  QListWidget* List_remoteenheter;
  QPushButton* Command_remoteConnect;
  QPushButton* Command_remavbryt;

  void Form_Load();
  void Command_remoteConnect_Click();
  void List_remoteenheter_DblClick();
  void Command_remavbryt_Click();

 private:
  KorAppState& state_;
};

class frmEnhetProgr : public QDialog {
  Q_OBJECT

 public:
  explicit frmEnhetProgr(QWidget* parent = nullptr);
  QLabel* Label_oppretter;
  void Form_Load();
};

class frmOpprinnelse : public QDialog {
  Q_OBJECT

 public:
  explicit frmOpprinnelse(QWidget* parent = nullptr);
  void Form_Load();
};

// The address of a device's service page.
QString remoteUrl(const std::string& adresse);

// Reloads the device list from the database into frmRemote and shows it
// modally.
void visRemoteAdmin(KorAppState& state, QWidget* parent = nullptr);

}  // namespace korvell::korapp
