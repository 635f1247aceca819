#include "transferstart.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "answerfile.h"
#include "database.h"
#include "log.h"
#include "process.h"

namespace korcom {

std::string nameArgument(std::string_view name) {
  // A blank is "~", as the transfer programs have always read it; what would
  // end the argument, change a quote or be taken for a blank ("~" itself,
  // "%", quotes, TAB and other control characters) goes as "%" and two
  // hexadecimal digits, so the name arrives whole.
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string r;
  for (const char c : name) {
    const auto b = static_cast<unsigned char>(c);
    if (c == ' ') {
      r += '~';
    } else if (c == '~' || c == '%' || c == '"' || c == '\\' || b < 0x20 || b == 0x7F) {
      r += '%';
      r += kHex[b >> 4];
      r += kHex[b & 0xF];
    } else {
      r += c;
    }
  }
  return r;
}

int transferWindowStyle(int visvinduer) {
  return visvinduer == 1 ? 1 : 0;
}

std::string transferCommand(const std::string& type, const std::string& address, int position,
                            const std::string& name, const std::string& identifier, int style) {
  std::string program;
  if (type == "ZQ") {
    program = "zq_transfer.exe";
  } else if (type == "PV") {
    program = "pv_transfer.exe";
  } else {
    return {};
  }
  // The labellers' outside program knows only the "~" for a blank.
  std::string n = name;
  if (type == "ZQ") {
    n = nameArgument(name);
  } else {
    std::replace(n.begin(), n.end(), ' ', '~');
  }
  return program + " /h " + address + " /e " + positionText(position) + " /n " + n + " /i " + identifier +
         " /v " + std::to_string(style);
}

namespace {

// Starts a program with the device folder as its current folder: the
// transfer program and the engine write their run files there.
korvell::process::StartResult startIn(const fs::path& folder, const std::string& commandLine, int style) {
  char* previous = ::getcwd(nullptr, 0);
  korvell::process::StartResult r;
  if (::chdir(folder.c_str()) != 0) {
    r.error = errno;
  } else {
    r = korvell::process::start(commandLine, style);
  }
  if (previous) {
    if (::chdir(previous) != 0) {
      // The driver works with absolute paths only; a lost current folder
      // changes nothing it does.
    }
    std::free(previous);
  }
  return r;
}

}  // namespace

void pushTilEnheter(DriverState& d) {
  KorComState& s = d.core;
  const int style = transferWindowStyle(d.ini.visvinduer);
  // A fragment found at the end of the run must be this run's.
  moveEarlierFragmentsAside(d);
  if (d.pumpEvents) d.pumpEvents(std::chrono::milliseconds(0));
  for (int i = 0; i < s.deviceCount; ++i) {
    const DeviceRow& row = s.devices[static_cast<std::size_t>(i)];
    const int position = i + 1;
    const bool active = readTruth(row[1]).value_or(true);
    std::string name = row[2];
    const std::string& type = row[3];
    const std::string& address = row[4];
    ++s.progressValue;
    for (char& c : name) {
      if (c == ' ') c = '~';
    }
    skrivLogg(s, "----------------");
    skrivLogg(s, "Starter: " + name + " -- Aktiv: " + (active ? "True" : "False"));
    skrivLogg(s, "PushTo: " + type + " -- IP: " + address);
    if (!active) continue;
    skrivLogg(s, "#12.1 Starter: Enhet_AddIdentAuth_ADO(" + address + ") " + s.err.description);
    Enhet_AddIdentAuth_ADO(s, address);
    const std::string command = transferCommand(type, address, position, row[2], s.documentIdentifier, style);
    if (command.empty()) continue;
    skrivLogg(s, "#12.2 Starter: " + command + errSuffix(s));
    const fs::path folder = deviceFolder(d, position);
    // The program path is quoted: the drive root may hold blanks.
    const std::string program = type == "ZQ" ? "zq_transfer.exe" : "pv_transfer.exe";
    const std::string line = "\"" + (folder / program).string() + "\"" + command.substr(program.size());
    const auto r = startIn(folder, line, style);
    if (r.ok()) {
      d.started.push_back(StartedTransfer{position, type, r.pid, false, -1});
    } else {
      setError(
          s, r.error == ENOENT ? 53 : 5,
          std::string("File not found: ") + (folder / program).string() + " (" + std::strerror(r.error) + ")",
          "korcom");
      // This device gets nothing in this run: the articles stay due for the
      // next one, as after a transfer that reported failure.
      d.overforingFeilet = true;
    }
    skrivLogg(s, name + (type == "ZQ" ? " starter zqTransfer" : " starter pvTransfer"));
    skrivLogg(s, name + " RETVAL= " + (folder / program).string() + command.substr(program.size()) + "," +
                     std::to_string(style));
  }
  skrivLogg(s, "Slutt  : pushTilEnheter" + errSuffix(s));
}

int reapTransfers(DriverState& d) {
  int running = 0;
  for (StartedTransfer& t : d.started) {
    if (t.ended) continue;
    int err = 0;
    auto code = korvell::process::pollExit(t.pid, &err);
    if (code) {
      t.ended = true;
      t.exitCode = *code;
      // A program killed by a signal may have stopped in the middle of its
      // send, whatever it reported or left behind before.
      if (*code >= 128) {
        d.overforingFeilet = true;
        skrivLogg(d.core, "Logg   : overføringsprogrammet i ENHET_" + positionText(t.position) +
                              " ble avbrutt (signal " + std::to_string(*code - 128) + ")");
      }
    } else {
      ++running;
    }
  }
  return running;
}

}  // namespace korcom
