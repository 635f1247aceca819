#include "instillinger.h"

#include <algorithm>
#include <cctype>
#include <limits>

#include "KorAppDb.h"
#include "codepage.h"
#include "sendsteps.h"
#include "textsends.h"

namespace korvell::korapp {

namespace {

const std::vector<std::string> kPvCodes = {"^2;", "^4;", "^6;", "^51;", "^10;", "^13;", "^14;", "^16;"};
const std::vector<std::string> kZqCodes = {"^01;", "^23;", "^05;", "^24;", "^06;", "^19;", "^10;"};
const std::vector<std::string> kZqDateCodes = {"^01;", "^02;", "^23;", "^05;",
                                               "^24;", "^06;", "^19;", "^10;"};

QString q(const std::string& s) {
  return QString::fromStdString(s);
}

void showError(KorAppState& state, std::int16_t number, const std::string& description) {
  if (state.messages.visFeilmelding) state.messages.visFeilmelding(number, q(description));
}

void showDbError(KorAppState& state, const std::string& what) {
  showError(state, static_cast<std::int16_t>(state.data.dbFeilKode), what + state.data.dbFeil);
}

std::string trimmedLower(const std::string& s) {
  const auto b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  std::string r = s.substr(b, s.find_last_not_of(" \t") - b + 1);
  for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

// The korcom.ini texts the form edits: their key's member, the control
// that shows it and its label, for a refusal that names what staff see.
struct IniTextField {
  std::string KorcomIni::*value;
  const char* control;
  const char* caption;
};
const IniTextField kIniTextFields[] = {
    {&KorcomIni::allergtxt, "Text_allergtekst", "Standard allergenertekst"},
    {&KorcomIni::naeringstegnfett, "Text_naeringstegnfett", "Næringstegn Fett"},
    {&KorcomIni::naeringstegnprotein, "Text_naeringstegnprotein", "Næringstegn Protein"},
    {&KorcomIni::naeringstegnenergi, "Text_naeringstegnenergi", "Næringstegn Energi"},
    {&KorcomIni::naeringstegnkarbo, "Text_naeringstegnkarbo", "Næringstegn Karbo"},
    {&KorcomIni::pvCodeSubstring1, "Text_pvCodeSubstring1", "pvCodeSubstring1"},
    {&KorcomIni::pvCodeStrukturFelt1, "Text_pvCodeStrukturFelt1", "pvCodeStrukturFelt1"},
    {&KorcomIni::pvCountry, "Text_pvCountry", "pvCountry"},
    {&KorcomIni::pvTextFelt1, "Text_pvTextFelt1", "pvTextFelt1(Topptekst)"},
    {&KorcomIni::nesteetiketttxt, "Text_NesteEtikett", "Standard neste etikett tekst ved lange dekl."},
};

SettingsRefusal refusal(const char* control, const QString& melding) {
  return {control, melding};
}

// The values staff typed that must hold before anything is written; the
// first that does not is refused, in the store's words, naming its field.
std::optional<SettingsRefusal> check(SettingsValues& v, const ChangedStores& endret,
                                     std::int32_t& maksTekstlengde) {
  if (endret.font) {
    const WholeNumber n = toWholeNumber(v.maksTekstlengde, std::numeric_limits<std::int32_t>::min(),
                                        std::numeric_limits<std::int32_t>::max());
    if (n.error == kErrTypeMismatch)
      return refusal("Text_makstekstlengeetikett",
                     QStringLiteral("Ugyldig maks tekstlengde etikett 1: \"%1\". Skriv et helt tall.")
                         .arg(q(v.maksTekstlengde)));
    // korcom sizes every article's declaration by it: none below one
    // character, and none so large that its sums on it overflow.
    if (n.error == kErrOverflow || n.value < shared::kEnhetMaxTegnEtikettMin ||
        n.value > shared::kEnhetMaxTegnEtikettMax)
      return refusal(
          "Text_makstekstlengeetikett",
          QStringLiteral("Ugyldig maks tekstlengde etikett 1: \"%1\". Skriv et helt tall fra %2 til %3.")
              .arg(q(v.maksTekstlengde))
              .arg(shared::kEnhetMaxTegnEtikettMin)
              .arg(shared::kEnhetMaxTegnEtikettMax));
    maksTekstlengde = static_cast<std::int32_t>(n.value);
  }
  if (endret.ini) {
    // Port 0, or none, would leave korcom and the transfer programs apart.
    const std::string port = trimmedLower(v.ini.serverport);
    const WholeNumber n = toWholeNumber(port, 1, 65535);
    const bool digitsOnly = !port.empty() && port.find_first_not_of("0123456789") == std::string::npos;
    if (!digitsOnly || n.error)
      return refusal(
          "Text_serverport",
          QStringLiteral("Ugyldig serverport: \"%1\". Porten må være et helt tall fra 1 til 65535.")
              .arg(q(v.ini.serverport)));
    v.ini.serverport = std::to_string(n.value);
    // korcom tells the two output types apart by their exact lower-case text
    // and makes no output at all for any other.
    const std::string type = trimmedLower(v.ini.outputtype);
    if (type != "txt" && type != "xml")
      return refusal(
          "Combo_outputtype",
          QStringLiteral("Ugyldig utdatatype: \"%1\". Skriv txt eller xml.").arg(q(v.ini.outputtype)));
    v.ini.outputtype = type;
    for (const IniTextField& f : kIniTextFields) {
      const std::string& text = v.ini.*f.value;
      if (text.find_first_of("\r\n") != std::string::npos)
        return refusal(
            f.control,
            QStringLiteral("%1 kan ikke ha linjeskift: \"%2\"").arg(QString::fromUtf8(f.caption), q(text)));
      const std::string c = codepage::firstUnmappable(text);
      if (!c.empty())
        return refusal(f.control,
                       QStringLiteral("%1: \"%2\" har tegnet \"%3\", som korcom.ini ikke kan lagre")
                           .arg(QString::fromUtf8(f.caption), q(text), q(c)));
    }
  }
  if (endret.tekster) {
    // The checks of the storage send, so that a text it would refuse is
    // refused while staff still have it before them; a slot stored so
    // before is named as well.
    for (int i = 0; i < kAntTekster; ++i) {
      const std::string& text = v.tekster[static_cast<std::size_t>(i)].tekst;
      const std::string control =
          QStringLiteral("Text_zq_%1").arg(i + 1, 2, 10, QLatin1Char('0')).toStdString();
      const std::string mark = storageTextMark(text);
      if (mark == "\r" || mark == "\n")
        return SettingsRefusal{
            control, QStringLiteral("Tekst %1 kan ikke ha linjeskift: \"%2\"").arg(i + 1).arg(q(text))};
      if (!mark.empty())
        return SettingsRefusal{
            control, QStringLiteral("Tekst %1: \"%2\" har tegnet \"%3\", som enhetene bruker som skilletegn")
                         .arg(i + 1)
                         .arg(q(text), q(mark))};
      std::string bytes;
      QString why;
      if (!toDeviceText(text, bytes, &why))
        return SettingsRefusal{control, QStringLiteral("Tekst %1: %2").arg(i + 1).arg(why)};
    }
  }
  return std::nullopt;
}

// The whole of korcom.ini as it would be written, before anything is: a
// text key the table above lacks is still refused here, as the program
// error it would then be, so that no store is saved without the others.
std::optional<IniError> checkIni(const SettingsValues& v, const ChangedStores& endret) {
  if (!endret.ini) return std::nullopt;
  std::string unused;
  return korcomIniBytes(v.ini, "", profile::ProfileFile{}, unused);
}

}  // namespace

std::vector<std::string> fontCodes(const FontSetting& setting) {
  const std::string name = setting.name;
  if (name.ends_with("PV")) return kPvCodes;
  return name == "EnhetFontDatoZQ" ? kZqDateCodes : kZqCodes;
}

FontChoice fontChoice(const FontSetting& setting, const std::string& stored) {
  FontChoice c{fontCodes(setting), -1};
  if (stored.empty()) return c;
  c.index = static_cast<int>(std::find(c.items.begin(), c.items.end(), stored) - c.items.begin());
  if (c.index == static_cast<int>(c.items.size())) c.items.push_back(stored);
  return c;
}

const std::array<const char*, 4> kTextTypes = {"Oppbevaringstekst", "Datotekst", "Ekstratekst", " "};

int textTypeIndex(const std::string& type) {
  const WholeNumber n = toWholeNumber(type, 1, 4);
  return n.error ? -1 : static_cast<int>(n.value) - 1;
}

std::string textTypeValue(int index) {
  return index < 0 ? "0" : std::to_string(index + 1);
}

void loadSettings(KorAppState& state, KorcomIni& ini) {
  if (!lastGlobaleInstillinger_ADO(state.data)) showDbError(state, "Innstillingene kunne ikke leses: ");
  if (!lastTekster_ADO(state.data)) showDbError(state, "Tekstene kunne ikke leses: ");
  if (auto e = lesKorcomIni(state.data.programFolder, ini)) showError(state, e->number, e->description);
}

std::optional<SettingsRefusal> saveSettings(KorAppState& state, SettingsValues& v, ChangedStores& endret) {
  std::int32_t maksTekstlengde = 0;
  if (auto r = check(v, endret, maksTekstlengde)) {
    if (state.messages.visMelding)
      state.messages.visMelding(QStringLiteral("FEIL"), r->melding, QStringLiteral("OK"),
                                QStringLiteral(" "));
    return r;
  }
  if (auto e = checkIni(v, endret)) {
    showError(state, e->number, e->description);
    return std::nullopt;
  }
  KorAppData& d = state.data;
  if (endret.font) {
    for (int i = 0; i < kFontSettings; ++i) d.instillinger.*kFontSetting[i].value = v.fonts[i];
    d.instillinger.EnhetMaxTegnEtikett = maksTekstlengde;
    if (lagreGlobaleInstillinger_ADO(d)) {
      endret.font = false;
    } else {
      showDbError(state, "Fontene og tekstlengden ble ikke lagret: ");
    }
  }
  if (endret.ini) {
    const QDateTime now = state.now ? state.now() : QDateTime::currentDateTime();
    if (auto e = skrivKorcomIni(d.programFolder, v.ini, now)) {
      showError(state, e->number, e->description);
    } else {
      endret.ini = false;
    }
  }
  if (endret.tekster) {
    d.g_Tekster = v.tekster;
    if (lagreTekster_ADO(d)) {
      endret.tekster = false;
    } else {
      showDbError(state, "Tekstene ble ikke lagret: ");
    }
  }
  return std::nullopt;
}

}  // namespace korvell::korapp
