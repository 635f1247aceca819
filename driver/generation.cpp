#include "generation.h"

#include <algorithm>
#include <cctype>
#include <ctime>

#include "import.h"
#include "log.h"

namespace korcom {

std::string replaceAll(std::string text, std::string_view from, std::string_view to, bool ignoreCase) {
  if (from.empty()) return text;
  auto eq = [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  };
  // The leftmost occurrence at or after `at`, or npos.
  auto next = [&](std::size_t at) -> std::size_t {
    if (!ignoreCase) return text.find(from, at);
    const auto it =
        std::search(text.begin() + static_cast<std::ptrdiff_t>(at), text.end(), from.begin(), from.end(), eq);
    return it == text.end() ? std::string::npos : static_cast<std::size_t>(it - text.begin());
  };
  std::size_t hit = next(0);
  // Most texts hold no occurrence: they go back as they came, uncopied.
  if (hit == std::string::npos) return text;
  std::string out;
  out.reserve(text.size());
  std::size_t done = 0;
  do {
    out.append(text, done, hit - done);
    out += to;
    done = hit + from.size();
    hit = next(done);
  } while (hit != std::string::npos);
  out.append(text, done);
  return out;
}

std::string tableSafe(std::string_view value, std::string_view separator) {
  std::string t(value);
  if (t.find_first_of("\r\n") != std::string::npos) {
    t = replaceAll(std::move(t), "\r\n", "<LF>");
    t = replaceAll(std::move(t), "\n", "<LF>");
    t = replaceAll(std::move(t), "\r", "<LF>");
  }
  if (t.find(separator) != std::string::npos) t = replaceAll(std::move(t), separator, " ");
  return t;
}

int declarationLimit(const DriverState& d, const Article& a) {
  return declarationLengthLimit(d.core.globals.EnhetMaxTegnEtikett, a[ArtikkelNavn]);
}

namespace {

constexpr std::string_view kSep = "¤";

std::string upperText(std::string t) {
  for (char& c : t) {
    if (static_cast<unsigned char>(c) < 0x80)
      c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return t;
}

std::string nowText() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return logDateTime(tm);
}

// The 40-line dump of one article in the log.
void articleDebugDump(DriverState& d, const Article& a, int limit) {
  const std::string stars(60, '*');
  const std::string crlf = "\r\n";
  const std::size_t actual = textLength(a[ArtikkelDeklarasjon] + a[ArtikkelAllerg] + a[ArtikkelNorPrepare] +
                                        a[ArtikkelNorServe] + a[ArtikkelNorFree]);
  std::string t;
  t += crlf + crlf + stars + " " + crlf;
  t += nowText() + " PLU=" + a[ArtikkelPLU] + " - " + crlf;
  t += "HYLLETEKST 1 = " + upperText(a[norLabelText1]) + crlf;
  t += "HYLLETEKST 2 = " + upperText(a[norLabelText2]) + crlf;
  t += "HYLLETEKST 3 = " + upperText(a[norLabelText3]) + crlf;
  t += "DEKLARASJON = " + replaceAll(a[ArtikkelDeklarasjon], "\n", "<LF>") + crlf;
  t += "ALLERGENER = " + a[ArtikkelAllerg] + crlf;
  t += "MAKS LENGDE ER:" + std::to_string(limit) +
       " TEGN --> FAKTISK LENGDE ER(Uten hylletekst 1 og 2)=" + std::to_string(actual) + " TEGN" + crlf;
  t += "STATUS=" + a[ArtikkelStatus] + crlf;
  t += "ETIKETT LAYOUT= " + a[ArtikkelTrykk] + crlf;
  t += "OPPBEVARINGTEKST= " + a[ArtikkelTrykkTekst] + crlf;
  t += "VEKTYPE= " + a[ArtikkelVekttype] + crlf;
  t += "PRIS= " + a[ArtikkelPrisink] + crlf;
  t += "TARA= " + a[ArtikkelTara] + crlf;
  t += "HOLDBARHETSDAGER= " + a[ArtikkelHoldb] + crlf;
  t += "OPPRINNELSE= " + a[ArtikkelOppr] + " OPPRINNELSE LAYOUT=" + a[ArtikkelOpprLayout] + crlf;
  t += "ENERGI: (" + a[ArtikkelEnergyInKCal] + "/" + a[ArtikkelEnergyInKJoule] + ")" + crlf;
  t += "PROTEIN: " + a[ArtikkelProt] + crlf;
  t += "KARBOHYDRATER: " + a[ArtikkelKarbo] + crlf;
  t += "HVORAV SUKKERARTER: " + a[ArtikkelSugar] + crlf;
  t += "FETT: " + a[ArtikkelFett] + crlf;
  t += "HVORAV METTEDE FETTSYRER: " + a[ArtikkelSaturatedFattyAcid] + crlf;
  t += "KOSTFIBER: " + a[ArtikkelFibres] + crlf;
  t += "SALT: " + a[ArtikkelNatrium] + crlf;
  t += "DEBIO: " + a[ArtikkelDebio] + crlf;
  t += "NØKKELHULL: " + a[ArtikkelNokkelhull] + crlf;
  t += "PREPARE: " + a[ArtikkelNorPrepare] + crlf;
  t += "SERVE: " + a[ArtikkelNorServe] + crlf;
  t += "FREE: " + a[ArtikkelNorFree] + crlf;
  t += "GENMODIFISERT = " + crlf;
  t += "LEVERANDØR NR = " + a[additionalPartyIdentificationValue] + crlf;
  t += "LEVERANDØR NAVN = " + a[nameOfManufacturer] + crlf;
  t += "PAKNINGSTYPE = " + a[unitOfMeasure] + crlf;
  t += "ENHETSMENGDE = " + a[unitOfMeasureValue] + crlf;
  t += "BRØDSKALAEN = " + a[ArtikkelOkologi] + crlf;
  t += "BRØDSKALAEN LOGO = " + a[ArtikkelGenmod] + crlf;
  t += crlf;
  t += stars + " " + crlf;
  skrivLogg(d.core, t);
}

}  // namespace

std::string plstRecord(DriverState& d, const Article& a) {
  auto f = [](const std::string& v) { return tableSafe(v, kSep); };
  const std::string& plu = a[ArtikkelPLU];
  std::string r;
  r += f(a[ArtikkelStatus]);
  r += kSep;
  r += fyllNuller(f(plu), 4);
  r += kSep;
  r += fyllNuller(f(a[ArtikkelPrisink]), 6);
  r += kSep;
  r += fyllNuller(f(a[ArtikkelPriseks]), 6);
  r += kSep;
  r += fyllNuller(f(a[ArtikkelTara]), 6);
  r += kSep;
  r += fyllNuller(f(a[ArtikkelHoldb]), 3);
  r += kSep;
  r += fyllNuller(f(a[ArtikkelVekttype]), 1);
  r += kSep;
  r += fyllNuller(f(a[ArtikkelOppr]), 1);
  r += kSep;
  r += fyllNuller(f(a[ArtikkelOpprLayout]), 1);
  r += kSep;
  r += fyllNuller(f(a[ArtikkelTrykk]), 6);
  r += kSep;
  // The text reference list.
  const std::string p = f(plu);
  r += fyllNuller("1" + p, 6);
  r += fyllNuller(f(a[ArtikkelTrykkTekst]), 6);
  for (const char* k : {"3", "4", "5", "6", "7", "8"}) r += fyllNuller(k + p, 6);
  r += a[ArtikkelOkologi] != "0" ? fyllNuller("9" + p, 6) : fyllNuller("0", 6);
  r += fyllNuller("10" + p, 6);
  r += kSep;
  r += fyllNuller(f(a[ArtikkelDebio]), 1);
  r += fyllNuller(f(a[ArtikkelNokkelhull]), 1);
  r += fyllNuller(f(a[ArtikkelGenmod]), 1);
  r += kSep;
  // Field 13: the label text.
  r += f(d.core.globals.EnhetFontArtikkelZQ);
  r += f(a[norLabelText1] + "<LF>^04;" + a[norLabelText2]);
  const int limit = declarationLimit(d, a);
  if (static_cast<long long>(textLength(a[ArtikkelDeklarasjon])) > limit) {
    r += "<LF><LF>^Ac;";
    r += f(d.core.globals.EnhetFontDeklarasjonZQ);
    r += f(d.ini.nesteetiketttxt);
  }
  r += "\r\n";
  return r;
}

void lagTekstTabellRad(DriverState& d, Article& a) {
  d.builders->byggerVarer.Add(plstRecord(d, a));
  d.tableRows.plst.push_back({d.tableRows.article, 0});
  articleDebugDump(d, a, declarationLimit(d, a));
  lagDeklarasjonTekst(d, a);
  lagPvRad(d, a);
  lagEtikettTekst(d, a);
}

void genererData(DriverState& d) {
  if (!d.builders) d.builders = std::make_unique<OutputBuilders>();
  d.tableRows = {};
  for (std::size_t i = 0; i < d.core.exportArticles.size(); ++i) {
    Article a = d.core.exportArticles[i];
    d.tableRows.article = static_cast<std::uint32_t>(i);
    if (d.ini.outputtype == "xml") {
      lagXMLVare(d, a);
    } else if (d.ini.outputtype == "txt") {
      lagTekstTabellRad(d, a);
    }
    if (d.core.processEvents) d.core.processEvents();
  }
  skrivLogg(d.core, "Slutt  : genererData" + errSuffix(d.core));
}

}  // namespace korcom
