// The run as a whole, the command line, the link to the driver, the log and
// the wait of the transfer program.
#include "ZqTransfer.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QHostAddress>
#include <chrono>
#include <cmath>
#include <cstdlib>

#include "KorcomIni.h"
#include "SharedHelpers.h"
#include "VisibleText.h"
#include "WholeFile.h"
#include "codepage.h"
#include "paths.h"

namespace korvell::zq {

namespace keys = shared::korcomini;

namespace {

// A command-line value converted to a whole number: the whole text must be
// a number (blanks around it allowed), rounded half to even, within 16 bits.
std::optional<std::int16_t> wholeNumber(std::string_view text) {
  std::string t(text);
  while (!t.empty() && t.back() == ' ') t.pop_back();
  std::size_t i = 0;
  while (i < t.size() && t[i] == ' ') ++i;
  if (i == t.size()) return std::nullopt;
  char* end = nullptr;
  const double v = std::strtod(t.c_str() + i, &end);
  if (end == t.c_str() + i || *end != '\0' || !std::isfinite(v)) return std::nullopt;
  const double r = std::nearbyint(v);
  if (r < -32768 || r > 32767) return std::nullopt;
  return static_cast<std::int16_t>(r);
}

}  // namespace

ZqTransfer::ZqTransfer(ZqOptions options, QObject* parent) : QObject(parent), opt_(std::move(options)) {
  if (!opt_.endProcess) opt_.endProcess = [] { std::_Exit(0); };
  connect(&WinsockZq, &QTcpSocket::connected, this, [this] { sckState_ = kSckConnected; });
  connect(&WinsockZq, &QTcpSocket::disconnected, this, [this] {
    if (sckState_ == kSckConnected) sckState_ = kSckClosing;
  });
  connect(&WinsockZq, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
    if (sckState_ == kSckClosed) return;  // our own close
    sckState_ = (e == QAbstractSocket::RemoteHostClosedError && sckState_ == kSckConnected)
                    ? kSckClosing
                    : (sckState_ == kSckClosing ? kSckClosing : kSckError);
  });
  // Send complete: every byte handed to the socket has left it.
  connect(&WinsockZq, &QTcpSocket::bytesWritten, this, [this](qint64) {
    if (WinsockZq.bytesToWrite() == 0) g_SendFerdig = true;
  });
  connect(&TimerSrvChk, &QTimer::timeout, this, &ZqTransfer::onTimer);
}

ZqTransfer::~ZqTransfer() = default;

fs::path ZqTransfer::inFolder(std::string_view name) const {
  const fs::path p = opt_.programFolder / std::string(name);
  if (auto found = paths::findExisting(p)) return *found;
  return p;
}

// ---- Main and the command line ----------------------------------------------

void ZqTransfer::readSettings() {
  // The driver's settings lie in the folder above the device folder.
  const std::string file = std::string("..\\") + keys::kFileName;
  const auto read = [&](const keys::Key& key) {
    std::string folder = opt_.programFolder.string();
    return shared::lesIniVerdi(keys::kSection, key.name, file, 255, folder);
  };
  st.g_ServerPort = leadingNumber(read(keys::serverport));
  st.g_AktiverLogging = read(keys::AktiverLogging);
  st.g_MaxTimeout = leadingNumber(read(keys::maxtimeout));
}

void ZqTransfer::Main(const std::string& argumentText) {
  st.g_KommandolinjeOK = true;
  st.g_OverforingFeilet = false;
  // The children write their run files into the current folder, which is
  // the device folder; the run deletes them there afterwards.
  std::error_code ec;
  fs::current_path(opt_.programFolder, ec);
  if (ec) st.err.set(ec.value(), ec.message());
  readSettings();
  TimerSrvChk.setInterval(opt_.timerIntervalMs);
  TimerSrvChk.start();
  skrivLogg("ZQ STARTER!");
  Vent(opt_.startWaitSeconds);
  connectToServer();
  lesKommandolinje(argumentText);
  if (st.g_KommandolinjeOK) {
    st.g_Svar = shared::StringBuilder();
    startSvarXml(st.g_EnhetNavn, st.g_Host);
    const std::string start = st.g_EnhetNavn + " (" + st.g_Host + ")(ZQ): Overføring startet...";
    updateServer(start);
    skrivLogg(start);
    overforEnhet();
    sjekkResultat(st.g_EnhetNavn);
    lesVektInfo();
    if (st.g_OverforingFeilet) {
      updateServerFailed(st.g_EnhetNavn, ": Overføring feilet - ESS deaktivert for neste kjøring");
    }
  } else {
    updateServer(st.g_EnhetNavn + " (" + st.g_Host + ")(ZQ): Overføring do not run.......");
  }
  CloseConnection();
  skrivLogg("ZQ SLUTTER!");
  TimerSrvChk.stop();
}

void ZqTransfer::lesKommandolinje(const std::string& argumentText) {
  const std::vector<std::string> tokens = splitTokens(argumentText);
  auto report = [this](std::string_view tekst) { updateServer("ENHET_" + st.g_Enhet + std::string(tekst)); };
  if (tokens.size() < 7) report(": zq_transfer.exe -> For få parametere");
  struct Switch {
    const char* navn;
    const char* missing;
  };
  static constexpr Switch kSwitches[] = {
      {"/h", ": zq_transfer.exe -> Ingen host spesifisert"},
      {"/e", ": zq_transfer.exe -> Ingen enhet spesifisert"},
      {"/n", ": zq_transfer.exe -> Ingen enhetsnavn spesifisert"},
      {"/i", ": zq_transfer.exe -> /i parameter må spesifiseres"},
      {"/v", ": zq_transfer.exe -> /v parameter må spesifiseres"},
  };
  const std::size_t lastIndex = tokens.empty() ? 0 : tokens.size() - 1;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    std::string lower = tokens[i];
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const Switch* b = nullptr;
    for (const Switch& k : kSwitches)
      if (lower == k.navn) b = &k;
    if (!b) {
      report(": zq_transfer.exe -> Ukjent feil");
      continue;
    }
    if (i == lastIndex) {
      report(b->missing);
      st.g_KommandolinjeOK = false;
      continue;
    }
    const std::string& value = tokens[++i];
    switch (b->navn[1]) {
      case 'h':
        st.g_Host = value;
        break;
      case 'e':
        st.g_Enhet = value;
        break;
      case 'n':
        st.g_EnhetNavn = deviceNameFromArgument(value);
        break;
      case 'i':
        st.g_IdentAuth = value;
        break;
      default:
        if (auto v = wholeNumber(value)) {
          st.g_VinduStil = *v;
        } else {
          st.g_VinduStil = 0;
          st.err.set(13, "Type mismatch: /v " + value);
        }
        break;
    }
  }
}

// ---- Link to the driver --------------------------------------------------------

void ZqTransfer::connectToServer() {
  st.err.clear();
  if (st.g_ServerPort <= 0 || st.g_ServerPort > 65535) {
    sckState_ = kSckError;
    st.err.set(10048, "Ugyldig port " + std::to_string(st.g_ServerPort));
  } else {
    sckState_ = kSckConnecting;
    WinsockZq.connectToHost(QHostAddress(QHostAddress::LocalHost), static_cast<quint16>(st.g_ServerPort));
    // A driver whose handshake never completes (its accept queue full, the
    // process stopped) would hold the run here until the kernel gives up
    // minutes later: past the deadline the connection counts as failed, and
    // the run goes on as it does without a driver.
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::duration_cast<clock::duration>(opt_.connectDeadline);
    while (sckState_ != kSckConnected && sckState_ != kSckError && clock::now() < deadline)
      shared::qtEventPump(std::chrono::milliseconds(10));
    if (sckState_ == kSckConnecting) {
      sckState_ = kSckError;
      WinsockZq.abort();
      st.err.set(10060, "Connection timed out");
    } else if (sckState_ == kSckError) {
      st.err.set(10061, WinsockZq.errorString().toStdString());
    }
  }
  skrivLogg("connectToServer... State=" + std::to_string(sckState_) + " Err# " +
            std::to_string(st.err.number) + " -> " + st.err.description);
}

void ZqTransfer::updateServer(const std::string& text) {
  sendStatus(statusText(text), text);
}

void ZqTransfer::updateServerFailed(const std::string& navn, const std::string& text) {
  sendStatus(statusText(navn) + "@" + statusText(text), navn + "@" + text);
  skrivLogg(navn + "@" + text);
}

void ZqTransfer::sendStatus(const std::string& wire, const std::string& text) {
  st.err.clear();
  if (opt_.statusObserver) opt_.statusObserver(text);
  g_SendFerdig = false;
  if (sckState_ == kSckConnected) {
    const std::string bytes = codepage::utf8ToCp1252(wire + "#");
    if (WinsockZq.write(bytes.data(), static_cast<qint64>(bytes.size())) < 0) {
      st.err.set(kErrWrongState, WinsockZq.errorString().toStdString());
    } else {
      // A send that can no longer complete (the connection went away) ends
      // the wait too; the watchdog then finds the driver gone.
      while (!g_SendFerdig && sckState_ == kSckConnected) shared::qtEventPump(std::chrono::milliseconds(10));
    }
  }
  skrivLogg("updateServer... State=" + std::to_string(sckState_) + " msg=" + text + "#" + " Err# " +
            std::to_string(st.err.number) + " -> " + st.err.description);
}

void ZqTransfer::CloseConnection() {
  st.err.clear();
  skrivLogg("CloseConnection : Lukker tilkobling... Err# " + std::to_string(st.err.number) + " -> " +
            st.err.description);
  if (WinsockZq.state() == QAbstractSocket::ConnectedState) WinsockZq.flush();
  sckState_ = kSckClosed;
  WinsockZq.abort();
}

bool ZqTransfer::isKorcomAlive() {
  if (sckState_ != kSckConnected) {
    skrivLogg(
        "FEIL: isKorcomAlive (" + std::to_string(kErrWrongState) +
        ") Feil protokoll eller tilkoblingstilstand for den forespurte transaksjonen eller forespørselen");
    st.err.clear();
    return false;
  }
  if (WinsockZq.write("PING", 4) < 0) {
    skrivLogg("FEIL: isKorcomAlive (" + std::to_string(static_cast<int>(WinsockZq.error())) + ") " +
              WinsockZq.errorString().toStdString());
    st.err.clear();
  }
  return true;
}

void ZqTransfer::onTimer() {
  ++minutes_;
  if (minutes_ >= st.g_MaxTimeout) {
    if (!isKorcomAlive()) {
      opt_.endProcess();
      return;
    }
    minutes_ = 0;
  }
}

// ---- Log and wait ------------------------------------------------------------------

void ZqTransfer::skrivLogg(const std::string& text) {
  st.err.clear();
  const std::optional<bool> loggingOn = truthValue(st.g_AktiverLogging);
  if (loggingOn && !*loggingOn) return;
  // An unreadable setting (the key missing) writes the line all the same.
  if (!loggingOn) st.err.set(13, "Type mismatch: AktiverLogging");
  fs::path logFile = opt_.programFolder.parent_path() / "korcom_ZQ.log";
  if (auto found = paths::findExisting(logFile)) logFile = *found;
  // One open, one write, one close: several transfer programs append to the
  // same file at once, and each line stays whole.
  const std::string line = codepage::utf8ToCp1252(logLine(shared::visibleText(text))) + "\r\n";
  // The program folder is shared: a link at the log's name is not followed.
  const int fd = shared::openAppendNoFollow(logFile);
  if (fd < 0) {
    st.err.set(75, "Path/File access error: " + logFile.string());
    return;
  }
  const ssize_t n = ::write(fd, line.data(), line.size());
  if (n != static_cast<ssize_t>(line.size())) st.err.set(57, "Device I/O error: " + logFile.string());
  ::close(fd);
}

void ZqTransfer::Vent(double seconds) {
  using clock = std::chrono::steady_clock;
  const auto deadline =
      clock::now() + std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(seconds));
  while (clock::now() < deadline) {
    const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
    shared::qtEventPump(std::clamp(rest, std::chrono::milliseconds(1), std::chrono::milliseconds(100)));
  }
}

}  // namespace korvell::zq
