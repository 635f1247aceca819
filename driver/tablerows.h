// The rows one article makes in the scales' tables (PLST.TXT, ATST.TXT): the
// table generation writes them, and the import builds them the same way to
// hold each of their fields to the width the scales' interface files give it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "state.h"

namespace korcom {

// Slots of an article (the column order of tblArtikkelMaster).
enum Slot : std::size_t {
  ArtikkelStatus = 0,
  ArtikkelPLU,
  ArtikkelTrykk,
  ArtikkelTrykkTekst,
  ArtikkelNavn,
  ArtikkelVekttype,
  ArtikkelVektTypePV,
  ArtikkelPrisink,
  ArtikkelPriseks,
  ArtikkelTara,
  ArtikkelHoldb,
  ArtikkelOppr,
  ArtikkelKarbo,
  ArtikkelProt,
  ArtikkelFett,
  ArtikkelEnergi,
  ArtikkelOkologi,
  ArtikkelGenmod,
  ArtikkelDatoTekstPV,
  ArtikkelDeklarasjon,
  ArtikkelAllerg,
  ArtikkelOpprLayout,
  ArtikkelEnergyInKJoule,  // carries the kilocalorie value
  ArtikkelEnergyInKCal,    // carries the kilojoule value
  ArtikkelSugar,
  ArtikkelSaturatedFattyAcid,
  ArtikkelFibres,
  ArtikkelNatrium,
  ArtikkelNokkelhull,
  ArtikkelDebio,
  ArtikkelNorPrepare,
  ArtikkelNorServe,
  ArtikkelNorFree,
  additionalPartyIdentificationValue,
  nameOfManufacturer,
  unitOfMeasureValue,
  unitOfMeasure,
  norLabelText1,
  norLabelText2,
  norLabelText3,
};

// One article's values as the generation procedures pass them along: a
// copy of its export-array row, changed in place by the declaration text.
using Article = ArticleRecord;

// The field separator of the scales' tables.
inline constexpr std::string_view kTableSeparator = "¤";

// fyllNuller: "0" put in front until the text is `length` characters long
// (after the sign of a negative number: "-03450"); a longer text is returned
// whole.
std::string fyllNuller(std::string_view text, int length);

// Makes a value safe inside one record of a text table: line breaks become
// the scale's "<LF>" code and the field separator becomes a blank, so that a
// delivered text can never split a record or add a field.
std::string tableSafe(std::string_view value, std::string_view separator);

// Replaces every occurrence of `from` in `text` (letter case ignored when
// `ignoreCase`).
std::string replaceAll(std::string text, std::string_view from, std::string_view to, bool ignoreCase = false);

// The PLST record of one article (with its CR LF), from the settings row's
// article and declaration fonts and longest label text, and korcom.ini's
// `nesteetiketttxt`.
std::string plstRecord(const GlobalSettings& g, std::string_view nesteetiketttxt, const Article& a);

// One ATST text of an article: its index (1 to 10) and its text.
struct AtstText {
  int k = 0;
  std::string text;
};
// The ATST texts of one article, in the order they are written, from the
// settings row's fonts and the driver-wide `xmlVersjon`. Changes the
// article's texts in place (line breaks, separators) as the labeller rows
// take them next.
std::vector<AtstText> atstTexts(const GlobalSettings& g, std::string_view xmlVersjon, Article& a);
// The ATST record of text `t` of the article (with its CR LF).
std::string atstRecord(const Article& a, const AtstText& t);

}  // namespace korcom
