// The transfer server: the transfer programs connect, report their status
// texts and disconnect; when the last one is done, the run is completed.
#include <QHostAddress>
#include <algorithm>

#include "answerfile.h"
#include "archive.h"
#include "codepage.h"
#include "database.h"
#include "log.h"
#include "peerowner.h"
#include "run.h"
#include "schema.h"
#include "statusmessages.h"
#include "transferstart.h"

namespace korcom {

void KorComApp::initServer() {
  KorComState& s = d.core;
  // Only the transfer programs on this machine may report.
  quint16 port = 0;
  if (d.ini.serverport <= 0 || d.ini.serverport > 65535) {
    setError(s, 10048, "ugyldig serverport " + std::to_string(d.ini.serverport), "WinsockBZ");
  } else if (!server_.listen(QHostAddress::LocalHost, static_cast<quint16>(d.ini.serverport))) {
    setError(s, 10048, server_.errorString().toStdString(), "WinsockBZ");
  } else {
    port = server_.serverPort();
  }
  const std::string text = "Lytter til  port: " + std::to_string(port ? port : d.ini.serverport);
  s.statusList.push_back(text);
  skrivLogg(s, "initServer" + errSuffix(s) + " " + text);
}

void KorComApp::WinsockBZ_ConnectionRequest() {
  while (QTcpSocket* sock = server_.nextPendingConnection()) {
    // Only a transfer program this run started may report: any other local
    // process could hold the run open for good or mark it failed.
    std::vector<pid_t> ours;
    for (const StartedTransfer& t : d.started) {
      if (!t.ended) ours.push_back(t.pid);
    }
    if (!loopbackPeerOwner(sock->localPort(), sock->peerPort(), ours)) {
      skrivLogg(d.core, "Logg   : WinsockBZ_ConnectionRequest: tilkobling fra port " +
                            std::to_string(sock->peerPort()) +
                            " er ikke fra et overføringsprogram i denne kjøringen, lukkes");
      sock->abort();
      sock->deleteLater();
      continue;
    }
    auto c = std::make_unique<TransferConnection>();
    c->socket = sock;
    TransferConnection* raw = c.get();
    connections_.push_back(std::move(c));
    ++d.numSockets;
    QObject::connect(sock, &QTcpSocket::readyRead, this, [this, raw] { WinsockBZ_DataArrival(*raw); });
    QObject::connect(sock, &QTcpSocket::disconnected, this, [this, sock] { WinsockBZ_Close(sock); });
    const std::string line = "Index WinsockBZ_ConnectionRequest" + errSuffix(d.core) +
                             " Index=0 RequestID=" + std::to_string(sock->socketDescriptor()) +
                             " numSockets=" + std::to_string(d.numSockets);
    skrivLogg(d.core, "Logg   : " + line);
    skrivLogg(d.core, "Logg   : WinsockBZ_ConnectionRequest" + errSuffix(d.core) +
                          " Index=0 RequestID=" + std::to_string(sock->socketDescriptor()) +
                          " numSockets=" + std::to_string(d.numSockets));
  }
}

void KorComApp::WinsockBZ_DataArrival(TransferConnection& c) {
  const QByteArray bytes = c.socket->readAll();
  handleData(c, korvell::codepage::cp1252ToUtf8(std::string_view(bytes.constData(), bytes.size())));
}

void KorComApp::handleData(TransferConnection& c, const std::string& data) {
  KorComState& s = d.core;
  StatusTexts got = takeStatusTexts(c.remainder, data);
  for (std::string& t : got.texts) s.statusList.push_back(std::move(t));
  if (got.failed) d.overforingFeilet = true;
  std::string logged = data;
  logged.erase(std::remove(logged.begin(), logged.end(), '@'), logged.end());
  logged = statusText(logged);
  skrivLogg(s, "Logg   : WinsockBZ_DataArrival" + errSuffix(s) + " " + logged);
}

void KorComApp::WinsockBZ_Close(QTcpSocket* socket) {
  KorComState& s = d.core;
  for (auto it = connections_.begin(); it != connections_.end(); ++it) {
    if ((*it)->socket != socket) continue;
    // Whatever came last is read before the connection goes.
    if (socket->bytesAvailable() > 0) WinsockBZ_DataArrival(**it);
    if (!(*it)->remainder.empty()) s.statusList.push_back(statusText((*it)->remainder));
    connections_.erase(it);
    socket->deleteLater();
    --d.numSockets;
    break;
  }
  skrivLogg(s, "Logg   : showProgress.Value = " + std::to_string(s.progressValue));
  skrivLogg(s, "Logg   : numSockets = " + std::to_string(d.numSockets));
  skrivLogg(s, "#####Logg   : Starter sjekk om zq_transfer kjører..." + errSuffix(s));
  const int running = reapTransfers(d);
  if (d.numSockets != 0 || running != 0) {
    ++s.progressValue;
    skrivLogg(s, "Logg   : showProgress.Value = " + std::to_string(s.progressValue));
    skrivLogg(s, "Logg   : numSockets = " + std::to_string(d.numSockets));
  }
  checkCompletion();
  skrivLogg(s, "Slutt  : WinsockBZ_Close");
}

void KorComApp::checkCompletion() {
  if (!transfersStarted_ || completing_ || completed_) return;
  // Every program the run started must have ended, and every connection be
  // closed: a program that never connects, or ends before another has
  // connected, neither hangs the run nor completes it early.
  if (reapTransfers(d) != 0 || d.numSockets != 0) return;
  completeRun();
}

void KorComApp::completeRun() {
  if (completing_ || completed_) return;
  completing_ = true;
  completionTimer_.stop();
  KorComState& s = d.core;
  s.progressValue = s.progressMax;
  skrivLogg(s, "Logg   : showProgress.Value = " + std::to_string(s.progressValue));
  skrivLogg(s, "Logg   : numSockets = " + std::to_string(d.numSockets));
  const bool debugWindow = d.ini.debugmode && d.ini.hasgui;
  if (debugWindow) {
    skrivLogg(s, "###Starter: Venter 1 sekund" + errSuffix(s));
    vent(d, 1);
    d.closeButtonEnabled = true;
  } else {
    skrivLogg(s, "####Logg   : Venter 1 sekund" + errSuffix(s));
    vent(d, 1);
    skrivLogg(s, "####Starter: opprettSvarFil" + errSuffix(s));
  }
  const bool answered = opprettSvarFil(d);
  if (d.phaseMark) d.phaseMark("answer");
  skrivLogg(s, (debugWindow ? "##Starter: Venter 1 sekund" : "Logg   : Venter 1 sekund") + errSuffix(s));
  vent(d, 1);
  if (answered) {
    skrivLogg(s, (debugWindow ? "###Starter: slettVektFil" : "##Starter: slettVektFil") + errSuffix(s));
    slettVektFil(d);
  } else {
    // The store system judges the run by the answer file; without one it
    // must not take the run for a success, and its file stays for it to
    // send again.
    exitCode_ = 1;
    skrivLogg(s,
              "Logg   : ingen svarfil, " + d.inputFile + " blir liggende til neste kjøring" + errSuffix(s));
  }
  if (d.overforingFeilet) {
    // The ESS flag and the send marks were left "due" when the run began:
    // the next run sends this delivery again.
    skrivLogg(s, "Logg   : overføringen feilet, ESS og merkene står til neste kjøring" + errSuffix(s));
  } else {
    // Every transfer reported success: first the marks go, then the flag.
    // A run cut off between the two sends everything again, which is safe.
    skrivLogg(s, "Renser opp i databasen " + callErrSuffix(s));
    skrivLogg(s, "#13 Starter: nullstillTransferStatus_ADO" + errSuffix(s));
    if (!d.keptMarks.empty()) {
      // A scale refused these: they go again, to every scale, until one run
      // brings them to all.
      skrivLogg(s, "Logg   : " + std::to_string(d.keptMarks.size()) +
                       " vare(r) er avvist av en enhet, merket står til neste kjøring" + errSuffix(s));
    }
    nullstillTransferStatus_ADO(s, d.keptMarks);
    skrivLogg(s, "#14 Starter: produkterVedlikehold_ADO" + errSuffix(s));
    ProdukterVedlikehold_ADO(s);
    if (d.everyArticle) {
      // Every active device has every article now: the kept keys are done
      // for them, and the settings this send was made with are the ones the
      // scales hold. Stored after the send alone, so that a send that failed
      // for any device is made again whole.
      forgetDeliveredDeletions(s);
      storeSentSettings(s, d.lineSettings);
    }
    if (readTruth(s.AktiverDBkomp).value_or(true)) {
      skrivLogg(s, "#15 Starter: CompactDB" + errSuffix(s));
      CompactDB(s);
    } else {
      skrivLogg(s, "#15 Starter: CompactDB ER DEAKTIVERT" + errSuffix(s));
    }
    skrivLogg(s, "Starter: switchESS_ADO(False)" + errSuffix(s) + " #" + std::to_string(s.err.number));
    switchESS_ADO(s, false);
  }
  completed_ = true;
  if (!(d.ini.debugmode && d.ini.hasgui)) {
    if (d.ini.hasgui) {
      skrivLogg(s, "Slutt  : guiEnabled(TRUE)" + errSuffix(s));
    } else {
      skrivLogg(s, "Slutt  : guiEnabled(FALSE)" + errSuffix(s));
      skrivLogg(s, "Starter: visBalongTips" + errSuffix(s));
      tray_.visBalongTips(d, "KorCom (" + d.versionText + ")", "Vektoverføringen er ferdig ");
      vent(d, 5);
    }
    unloadFrmMain();
  }
}

}  // namespace korcom
