// The driver's run control: the main run of one delivery, the transfer
// server the transfer programs report to, the end of the run and the end of
// the program.
#pragma once

#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

#include "frmmain.h"
#include "runstate.h"

class QLockFile;

namespace korcom {

// How the main run ended.
enum class MainResult {
  Running,      // the run goes on in the events; run the event loop
  Ended,        // the window was unloaded: the program ends normally
  EndedAtOnce,  // an immediate end (settings, devices or label layouts that cannot
                // be read, no device, no active device, a bad or unstored delivery
                // file, a second instance): nothing more runs
};

// One connected transfer program.
struct TransferConnection {
  QTcpSocket* socket = nullptr;
  std::string remainder;  // an unterminated status message, kept for the next data
};

class KorComApp : public QObject {
 public:
  KorComApp();
  ~KorComApp() override;

  DriverState d;

  // The whole command line after the program's name.
  std::string commandLine;

  // Main: one delivery from the settings read to the start of the
  // transfers, or to the end of a run without articles to send.
  MainResult Main();

  // Parts of the run, callable on their own.
  void parseCmdLine();
  bool harAktiveEnheter() const;
  void initServer();
  void endProgram();
  // Unloads the window: its unload handler runs endProgram.
  void unloadFrmMain();

  // Server events.
  void WinsockBZ_ConnectionRequest();
  void WinsockBZ_DataArrival(TransferConnection& c);
  void WinsockBZ_Close(QTcpSocket* socket);
  // Handles one received text as a data event (also for tests).
  void handleData(TransferConnection& c, const std::string& text);

  // Completes the run once every started transfer program has ended and no
  // connection is open; checked on every close and by a timer.
  void checkCompletion();
  void completeRun();

  bool loaded() const { return loaded_; }
  bool completed() const { return completed_; }
  int exitCode() const { return exitCode_; }
  frmMain& form() { return *form_; }
  const SysTray& tray() const { return tray_; }
  quint16 listeningPort() const { return server_.serverPort(); }

  // Shows a message box with OK alone (logged on stderr where no user can
  // see a box).
  void messageBox(const std::string& text);

  // Called when the window has been unloaded and the program should end.
  std::function<void()> onUnloaded;

 private:
  // Main's steps.
  bool claimInstance();
  void showRunWindow();
  bool readDelivery();
  bool storeDelivery();
  void prepareProgress();
  void finishWithoutArticles();

  std::unique_ptr<frmMain> form_;
  SysTray tray_;
  QTcpServer server_;
  std::vector<std::unique_ptr<TransferConnection>> connections_;
  QTimer completionTimer_;
  std::unique_ptr<QLockFile> lock_;
  bool loaded_ = true;
  bool transfersStarted_ = false;
  bool completing_ = false;
  bool completed_ = false;
  int exitCode_ = 0;
};

}  // namespace korcom
