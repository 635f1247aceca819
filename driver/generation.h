// Table generation: the exported articles become the records of the scale
// tables (PLST, ATST), the labeller rows (PVDATA) or the VARE elements of the
// XML output, appended to the run's output builders.
#pragma once

#include <string>
#include <string_view>

#include "XmlText.h"
#include "runstate.h"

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

// genererData: every exported article into the builders by outputtype.
void genererData(DriverState& d);

// The procedures of one article, in the order lagTekstTabellRad calls them.
void lagTekstTabellRad(DriverState& d, Article& a);
void lagDeklarasjonTekst(DriverState& d, Article& a);
void lagPvRad(DriverState& d, const Article& a);
void lagEtikettTekst(DriverState& d, const Article& a);
void lagXMLVare(DriverState& d, Article& a);

// The PLST record of one article (with its CR LF).
std::string plstRecord(DriverState& d, const Article& a);

// The declaration length limit of an article, as the import computed it
// from the article's own name (declarationLengthLimit).
int declarationLimit(const DriverState& d, const Article& a);

// Makes a value safe inside one record of a text table: line breaks become
// the scale's "<LF>" code and the field separator becomes a blank, so that a
// delivered text can never split a record or add a field.
std::string tableSafe(std::string_view value, std::string_view separator);

// Replaces every occurrence of `from` in `text` (letter case ignored when
// `ignoreCase`).
std::string replaceAll(std::string text, std::string_view from, std::string_view to, bool ignoreCase = false);

using korvell::shared::xmlText;

}  // namespace korcom
