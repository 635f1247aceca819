#include "generation.h"

#include <cctype>
#include <ctime>

#include "log.h"
#include "textlength.h"

namespace korcom {

int declarationLimit(const DriverState& d, const Article& a) {
  return declarationLengthLimit(d.core.globals.EnhetMaxTegnEtikett, a[ArtikkelNavn]);
}

namespace {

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

// The 40-line dump of one article in the log: one entry, a line for each
// value. The writer shows a line break inside a value as "<LF>".
void articleDebugDump(DriverState& d, const Article& a, int limit) {
  const std::string stars(60, '*');
  const std::size_t actual = utf16Units(a[ArtikkelDeklarasjon] + a[ArtikkelAllerg] + a[ArtikkelNorPrepare] +
                                        a[ArtikkelNorServe] + a[ArtikkelNorFree]);
  writeLogLines(
      d.core,
      {
          "",
          "",
          stars + " ",
          nowText() + " PLU=" + a[ArtikkelPLU] + " - ",
          "HYLLETEKST 1 = " + upperText(a[norLabelText1]),
          "HYLLETEKST 2 = " + upperText(a[norLabelText2]),
          "HYLLETEKST 3 = " + upperText(a[norLabelText3]),
          "DEKLARASJON = " + a[ArtikkelDeklarasjon],
          "ALLERGENER = " + a[ArtikkelAllerg],
          "MAKS LENGDE ER:" + std::to_string(limit) +
              " TEGN --> FAKTISK LENGDE ER(Uten hylletekst 1 og 2)=" + std::to_string(actual) + " TEGN",
          "STATUS=" + a[ArtikkelStatus],
          "ETIKETT LAYOUT= " + a[ArtikkelTrykk],
          "OPPBEVARINGTEKST= " + a[ArtikkelTrykkTekst],
          "VEKTYPE= " + a[ArtikkelVekttype],
          "PRIS= " + a[ArtikkelPrisink],
          "TARA= " + a[ArtikkelTara],
          "HOLDBARHETSDAGER= " + a[ArtikkelHoldb],
          "OPPRINNELSE= " + a[ArtikkelOppr] + " OPPRINNELSE LAYOUT=" + a[ArtikkelOpprLayout],
          "ENERGI: (" + a[ArtikkelEnergyInKCal] + "/" + a[ArtikkelEnergyInKJoule] + ")",
          "PROTEIN: " + a[ArtikkelProt],
          "KARBOHYDRATER: " + a[ArtikkelKarbo],
          "HVORAV SUKKERARTER: " + a[ArtikkelSugar],
          "FETT: " + a[ArtikkelFett],
          "HVORAV METTEDE FETTSYRER: " + a[ArtikkelSaturatedFattyAcid],
          "KOSTFIBER: " + a[ArtikkelFibres],
          "SALT: " + a[ArtikkelNatrium],
          "DEBIO: " + a[ArtikkelDebio],
          "NØKKELHULL: " + a[ArtikkelNokkelhull],
          "PREPARE: " + a[ArtikkelNorPrepare],
          "SERVE: " + a[ArtikkelNorServe],
          "FREE: " + a[ArtikkelNorFree],
          "GENMODIFISERT = ",
          "LEVERANDØR NR = " + a[additionalPartyIdentificationValue],
          "LEVERANDØR NAVN = " + a[nameOfManufacturer],
          "PAKNINGSTYPE = " + a[unitOfMeasure],
          "ENHETSMENGDE = " + a[unitOfMeasureValue],
          "BRØDSKALAEN = " + a[ArtikkelOkologi],
          "BRØDSKALAEN LOGO = " + a[ArtikkelGenmod],
          "",
          stars + " ",
          "",
      });
}

}  // namespace

std::string plstRecord(DriverState& d, const Article& a) {
  return plstRecord(d.core.globals, d.core.nesteetiketttxt, a);
}

bool isDeletion(std::string_view status) {
  return status == "1";
}

std::string deletionLine(std::string_view line) {
  constexpr std::string_view crlf = "\r\n";
  const bool ended = line.ends_with(crlf);
  if (ended) line.remove_suffix(crlf.size());
  std::string out;
  std::size_t at = 0;
  for (int kept = 0; kept < 2; ++kept) {
    const std::size_t sep = line.find(kTableSeparator, at);
    if (sep == std::string_view::npos) return std::string(line) + (ended ? std::string(crlf) : "");
    out.append(line, at, sep + kTableSeparator.size() - at);
    at = sep + kTableSeparator.size();
  }
  // The remaining fields, each emptied: only their separators stay.
  for (std::size_t sep = line.find(kTableSeparator, at); sep != std::string_view::npos;
       sep = line.find(kTableSeparator, sep + kTableSeparator.size())) {
    out += kTableSeparator;
  }
  if (ended) out += crlf;
  return out;
}

void lagTekstTabellRad(DriverState& d, Article& a) {
  const std::string record = plstRecord(d, a);
  d.builders->byggerVarer.Add(isDeletion(a[ArtikkelStatus]) ? deletionLine(record) : record);
  d.lineOrigins.addPlst(d.lineOrigins.article);
  articleDebugDump(d, a, declarationLimit(d, a));
  lagDeklarasjonTekst(d, a);
  // A kept key of a deleted article has no values a labeller could take.
  if (d.lineOrigins.article >= d.core.exportKeysFrom) return;
  lagPvRad(d, a);
  lagEtikettTekst(d, a);
}

void genererData(DriverState& d) {
  if (!d.builders) d.builders = std::make_unique<OutputBuilders>();
  d.lineOrigins = {};
  for (std::size_t i = 0; i < d.core.exportArticles.size(); ++i) {
    Article a = d.core.exportArticles[i];
    d.lineOrigins.article = static_cast<std::uint32_t>(i);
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
