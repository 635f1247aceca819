#include "generation.h"

#include <algorithm>
#include <cctype>
#include <ctime>

#include "log.h"
#include "textlength.h"

namespace korcom {

void LineOrigins::addAtst(std::uint32_t article, std::uint8_t text) {
  if (runs_.empty() || runs_.back().article != article)
    runs_.push_back({static_cast<std::uint32_t>(texts_.size()), article});
  texts_.push_back(text);
}

std::optional<LineOrigins::Origin> LineOrigins::plst(std::size_t line) const {
  if (line == 0 || line > plst_.size()) return std::nullopt;
  return Origin{plst_[line - 1], 0};
}

std::optional<LineOrigins::Origin> LineOrigins::atst(std::size_t line) const {
  if (line == 0 || line > texts_.size()) return std::nullopt;
  const auto index = static_cast<std::uint32_t>(line - 1);
  // The last run that begins at or before the line.
  const auto run = std::upper_bound(runs_.begin(), runs_.end(), index,
                                    [](std::uint32_t i, const Run& r) { return i < r.firstLine; });
  return Origin{std::prev(run)->article, texts_[index]};
}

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
  return plstRecord(d.core.globals, d.core.nesteetiketttxt, a);
}

void lagTekstTabellRad(DriverState& d, Article& a) {
  d.builders->byggerVarer.Add(plstRecord(d, a));
  d.lineOrigins.addPlst(d.lineOrigins.article);
  articleDebugDump(d, a, declarationLimit(d, a));
  lagDeklarasjonTekst(d, a);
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
