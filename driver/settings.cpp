#include "settings.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "KorcomIni.h"
#include "SharedHelpers.h"
#include "database.h"
#include "log.h"
#include "paths.h"
#include "tablewidths.h"
#include "wholefile.h"

namespace korcom {

namespace keys = korvell::shared::korcomini;

namespace {

// The text without the blanks and tabs around it: a settings file is
// written by hand. (A delivered value keeps its tabs: trimBlanks.)
std::string trimBlanksAndTabs(std::string_view t) {
  const auto b = t.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  return std::string(t.substr(b, t.find_last_not_of(" \t") - b + 1));
}

// A plain decimal number (sign, digits, one decimal point or comma), nothing
// else, blanks and tabs around it, as a floating-point number for the
// settings' own rounding (halves to even). A delivered number is read
// exactly: readDecimal.
std::optional<double> readSettingNumber(std::string_view text) {
  const std::string t = trimBlanksAndTabs(text);
  if (t.empty() || t.size() > 40) return std::nullopt;
  std::size_t i = (t[0] == '-' || t[0] == '+') ? 1 : 0;
  bool digit = false, point = false;
  for (; i < t.size(); ++i) {
    if (std::isdigit(static_cast<unsigned char>(t[i]))) {
      digit = true;
    } else if ((t[i] == '.' || t[i] == ',') && !point) {
      point = true;
    } else {
      return std::nullopt;
    }
  }
  if (!digit) return std::nullopt;
  std::string c = t;
  std::replace(c.begin(), c.end(), ',', '.');
  return std::strtod(c.c_str(), nullptr);
}

std::string upper(std::string t) {
  for (char& c : t) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return t;
}

std::string readKey(DriverState& d, const keys::Key& key) {
  std::string folder = d.core.programFolder.string();
  return korvell::shared::lesIniVerdi(keys::kSection, key.name, keys::kFileName, 255, folder);
}

// A truth value as the settings read converts one: unreadable leaves it.
void readFlag(DriverState& d, const keys::Key& key, bool& target) {
  const std::string v = readKey(d, key);
  if (auto b = readTruth(v)) {
    target = *b;
  } else if (!v.empty()) {
    setError(d.core, 13, std::string("Type mismatch: ") + key.name);
  }
}

// Why korcom.ini cannot serve as the driver's settings, or nothing when it
// can. Without this test a missing or broken file reads as a file of empty
// keys, and the run ends on "ugyldig serverport 0" with nothing said.
std::optional<std::string> iniFault(const fs::path& file) {
  std::error_code ec;
  const fs::file_status st = fs::status(file, ec);
  if (!fs::exists(st)) return "filen finnes ikke";
  if (!fs::is_regular_file(st)) return "er ikke en vanlig fil";
  // Opened so that a pipe put there in the meantime is refused, not waited on.
  const int fd =
      korvell::wholefile::openRegular(file.string(), O_RDONLY, 0, korvell::wholefile::Links::Follow);
  if (fd < 0) {
    if (errno == EINVAL) return "er ikke en vanlig fil";
    return std::string("kan ikke leses (") + std::strerror(errno) + ")";
  }
  // The settings are a few dozen lines; the first megabyte tells enough.
  std::string bytes(1 << 20, '\0');
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return "kan ikke leses";
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  bytes.resize(got);
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 && c != '\t' && c != '\r' && c != '\n') return "er ikke en tekstfil (binært innhold)";
  }
  // The section header, as the profile reader finds it: any letter case,
  // blanks around the name.
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    const std::string line = trimBlanksAndTabs(std::string_view(bytes).substr(start, end - start));
    if (line.size() >= 2 && line.front() == '[' && line.find(']') != std::string::npos &&
        upper(trimBlanksAndTabs(std::string_view(line).substr(1, line.find(']') - 1))) ==
            upper(keys::kSection))
      return std::nullopt;
    start = end + 1;
  }
  return "mangler seksjonen [" + std::string(keys::kSection) + "]";
}

// A run that cannot go on for a database failure (pending): `what` and the
// database's reason in the log and on the standard error; no box, nobody
// is there to close it. The store's file stays for the next run.
bool endRunFor(KorComState& s, const std::string& what) {
  const PendingError e = s.err;
  s.err.clear();
  skrivLogg(s, "Logg   : FEIL: " + what + " (" + e.description + " #" + std::to_string(e.number) +
                   "), kjøringen avbrytes");
  std::fprintf(stderr, "korcom: %s (%s), kjøringen avbrytes\n", what.c_str(), e.description.c_str());
  return false;
}

// Whether this run sends every article: asked for by a new device (the
// record of the last complete send forgotten) or a setting every article's
// lines carry changed since that send, korapp's settings form or korcom.ini
// edited by hand alike. A record that cannot be read asks for it too.
// The record stands for what every active scale holds: one the values no
// longer match is forgotten before the send, so that every run sends every
// article until one in which every transfer succeeded writes it anew,
// whatever the values are by then (a value changed back after a send that
// missed a scale would else find it equal). False when it cannot be
// forgotten: a run that went on and missed a scale would leave it naming
// values the scales it reached do not hold; the delivery waits instead.
bool decideEveryArticle(DriverState& d) {
  KorComState& s = d.core;
  d.lineSettings = articleLineSettings(d);
  const auto sent = readSentSettings(s);
  const bool changed = sent && !sent->empty() && *sent != d.lineSettings;
  if (changed && !forgetSentSettings(s))
    return endRunFor(s, "registeret over siste sending av alle artikler kunne ikke slettes");
  d.everyArticle = s.globals.EnhetNy || !sent || *sent != d.lineSettings;
  if (d.everyArticle) skrivLogg(s, withError(s, "Logg   : alle artikler sendes i denne kjøringen"));
  return true;
}

}  // namespace

SentSettings articleLineSettings(const DriverState& d) {
  const GlobalSettings& g = d.core.globals;
  SentSettings v;
  for (const auto& [name, value] : korvell::shared::kGlobalFontColumns) v.emplace_back(name, g.*value);
  v.emplace_back("EnhetMaxTegnEtikett", std::to_string(g.EnhetMaxTegnEtikett));
  v.emplace_back(keys::nesteetiketttxt.name, d.core.nesteetiketttxt);
  v.emplace_back(keys::pvTextFelt1.name, d.ini.pvTextFelt1);
  v.emplace_back(keys::pvCodeStrukturFelt1.name, d.ini.pvCodeStrukturFelt1);
  v.emplace_back(keys::pvCodeSubstring1.name, d.ini.pvCodeSubstring1);
  v.emplace_back(keys::pvCountry.name, d.ini.pvCountry);
  std::sort(v.begin(), v.end());
  return v;
}

std::optional<int> readRounded16(std::string_view text) {
  auto v = readSettingNumber(text);
  if (!v) return std::nullopt;
  const double r = std::nearbyint(*v);  // the default rounding mode rounds halves to even
  if (r < -32768.0 || r > 32767.0) return std::nullopt;
  return static_cast<int>(r);
}

std::int32_t leadingNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  std::string num;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) num += text[i++];
  bool point = false;
  for (; i < text.size() && num.size() < 20; ++i) {
    const char c = text[i];
    if (std::isdigit(static_cast<unsigned char>(c))) {
      num += c;
    } else if (c == '.' && !point) {
      point = true;
      num += c;
    } else {
      break;
    }
  }
  auto v = readSettingNumber(num);
  if (!v) return 0;
  const double r = std::nearbyint(*v);
  if (r < -2147483648.0 || r > 2147483647.0) return 0;
  return static_cast<std::int32_t>(r);
}

void readLoggingSwitch(DriverState& d) {
  d.core.AktiverLogging = readKey(d, keys::AktiverLogging);
}

bool lesIni(DriverState& d) {
  KorComState& s = d.core;
  Settings& ini = d.ini;

  // The settings file must be there and be one: a run on empty keys does
  // nothing and says nothing. The store's file stays for the next run.
  fs::path iniFile = s.programFolder / keys::kFileName;
  if (auto found = korvell::paths::findExisting(iniFile)) iniFile = *found;
  if (const auto fault = iniFault(iniFile)) {
    const std::string text = iniFile.string() + ": " + *fault;
    std::fprintf(stderr, "korcom: innstillingsfilen %s\n", text.c_str());
    skrivLogg(s, "Logg   : FEIL: innstillingsfilen " + text + ", kjøringen avbrytes");
    return false;
  }

  // 1. The keys in their order.
  ini.outputdst = upper(readKey(d, keys::outputdst));
  if (auto n = readRounded16(readKey(d, keys::essEnable))) {
    s.essEnable = *n;
  } else {
    setError(s, 13, std::string("Type mismatch: ") + keys::essEnable.name);
  }
  ini.outputtype = readKey(d, keys::outputtype);
  readFlag(d, keys::hasgui, ini.hasgui);
  if (auto n = readRounded16(readKey(d, keys::visvinduer))) {
    ini.visvinduer = *n;
  } else {
    setError(s, 13, std::string("Type mismatch: ") + keys::visvinduer.name);
  }
  readFlag(d, keys::debugmode, ini.debugmode);
  ini.serverport = leadingNumber(readKey(d, keys::serverport));
  ini.pvTextFelt1 = readKey(d, keys::pvTextFelt1);
  ini.pvCodeStrukturFelt1 = readKey(d, keys::pvCodeStrukturFelt1);
  ini.pvCodeSubstring1 = readKey(d, keys::pvCodeSubstring1);
  ini.pvCountry = readKey(d, keys::pvCountry);
  s.nesteetiketttxt = readKey(d, keys::nesteetiketttxt);
  s.AktiverLogging = readKey(d, keys::AktiverLogging);
  s.AktiverDBkomp = readKey(d, keys::AktiverDBkomp);

  // 2. The output file lies in the driver's own folder.
  ini.outputdst = (s.programFolder / ini.outputdst).string();

  // 3. to 5. Global settings and the ESS decision.
  skrivLogg(s, withError(s, "Starter: lesGlobaleInstillinger_ADO"));
  if (!lesGlobaleInstillinger_ADO(s)) {
    // The font codes, the label length and the ESS flags would be empty:
    // every article would go out wrong and the answer read clean. The run
    // ends before anything is written; the store's file stays for the next
    // run. No box: nobody is there to close it.
    std::fprintf(stderr, "korcom: innstillingene i globinst.mdb kunne ikke leses (%s), kjøringen avbrytes\n",
                 s.err.description.c_str());
    s.err.clear();
    return false;
  }
  // A new device gets every article only from a run that reaches it, and
  // this run may end before its transfers (a delivery it cannot read) or
  // fail to reach it. With transfers, the failure flag, which only a run in
  // which every transfer succeeded clears, carries the request on.
  const bool transfers = ini.outputtype == "txt";
  bool carried = false;
  if (s.globals.EnhetNy) {
    // The driver's own record carries the request for a send of every
    // article on, until a run in which every transfer succeeded; only once
    // it does is the request cleared, else the next run finds it again.
    if (forgetSentSettings(s)) {
      skrivLogg(s, withError(s, "Starter: nyEnhetDeaktiver_ADO"));
      carried = nyEnhetDeaktiver_ADO(s, transfers) && transfers;
    } else {
      s.err.clear();  // logged with its reason; the flag, still set, asks again
    }
    s.essEnable = 0;
    s.statusList.push_back("Nye enheter finnes, ESS blir deaktivert");
  }
  if (s.globals.ESSdisable) {
    s.essEnable = 0;
    s.statusList.push_back("Problemer med forrige overføring. ESS blir deaktivert");
  }
  // The flag as stored now: a run with nothing to send writes it back so.
  if (carried) s.globals.ESSdisable = true;

  if (transfers && !decideEveryArticle(d)) return false;

  // 6. and 7. The devices. A table that cannot be read (held by another
  // program past the wait) is told apart from one without rows: staff must
  // not be sent to add devices that exist.
  skrivLogg(s, withError(s, "Starter: lesEnheter_ADO"));
  const bool devicesRead = lesEnheter_ADO(s);
  if (!devicesRead || s.deviceCount == 0) {
    const std::string text = devicesRead ? "Ingen enheter er definert. Opprett minst en enhet!"
                                         : "Enhetstabellen kunne ikke leses (" + s.err.description + ")";
    s.err.clear();
    // The technician's first question: which installation was looked at.
    skrivLogg(s, text + " (programmappe: " + s.programFolder.string() + ")");
    if (s.showMessage) s.showMessage(text);
    return false;
  }

  // 8. and 9.
  ini.activeDeviceCount = 0;
  for (int i = 0; i < s.deviceCount; ++i) {
    if (readTruth(s.devices[static_cast<std::size_t>(i)][1]) == true) ++ini.activeDeviceCount;
  }
  s.statusList.push_back("Antall aktive enheter er: " + std::to_string(ini.activeDeviceCount));

  // 10. and 11.
  d.closeButtonEnabled = false;
  skrivLogg(s, withError(s, "Slutt  : lesIni"));
  return true;
}

// ---------------------------------------------------------------- run-state helpers

std::string makeVersionText() {
#ifndef KORCOM_VERSION
#define KORCOM_VERSION "1.0.0"
#endif
  return std::string("Versjon: ") + KORCOM_VERSION;
}

void vent(DriverState& d, double seconds) {
  if (!(seconds > 0)) return;
  using namespace std::chrono;
  const auto total = duration_cast<milliseconds>(duration<double>(seconds * d.waitFactor));
  const auto deadline = steady_clock::now() + total;
  // The steady clock does not jump at midnight, so no correction is needed.
  while (steady_clock::now() < deadline) {
    const auto left = duration_cast<milliseconds>(deadline - steady_clock::now());
    const auto step = std::max(milliseconds(1), std::min(left, milliseconds(4)));
    if (d.pumpEvents) {
      d.pumpEvents(step);
    } else {
      std::this_thread::sleep_for(step);
    }
  }
}

std::string positionText(int position) {
  return fyllNuller(std::to_string(position), 2);
}

fs::path deviceFolder(const DriverState& d, int position) {
  return deviceFolder(d.core.programFolder, position);
}

fs::path installedAnswerFolder() {
  return korvell::paths::resolve("C:\\VEKT\\KORVELL\\");
}

std::string errSuffix(const KorComState& s) {
  return " " + s.err.description + " #" + std::to_string(s.err.number);
}

std::string callErrSuffix(const KorComState& s) {
  return s.err.description + " " + std::to_string(s.err.number) + " " + s.err.source;
}

void setError(KorComState& s, long number, std::string description, std::string source) {
  s.err.set(number, std::move(description), std::move(source));
}

}  // namespace korcom
