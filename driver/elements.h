// The delivered article, described once: each element of a delivery's
// command that the import reads, with how it reads it, and each slot of an
// article (a column of tblArtikkelMaster) with the element its value comes
// from. The import, the rows of the scales' tables, the width check and the
// refusal words name elements and slots only through these tables; the
// compiler holds the slots to the article table's columns.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "schema.h"

namespace korcom {

// The elements of one command that the import reads.
enum class Element : int {
  documentCommandHeader,
  norPLU,
  norTara,
  minimumTradeItemLifespanFromTimeOfProduction,
  norWeightItemType,
  norPrepareText,
  norServeText,
  norFreeText,
  priceByMeasureType,
  shortText,
  tradeItemPrice,
  taxAmount,
  norWeightOrigin,
  norNutritionProtein,
  norNutritionCarbo,
  norNutritionFat,
  norNutritionEnergyInKCal,
  norNutritionEnergyInKJoule,
  norNutritionSugar,
  norNutritionSaturatedFattyAcid,
  norNutritionFibres,
  norNutritionNatrium,
  norNutritionSalt,
  norDeclarationOfContent,
  norContain,
  packagingMarking,
  packageMarksEnvironment,
  additionalPartyIdentificationValue,
  nameOfManufacturer,
  measurementValue,
  norLabelInfo,
  norWholeGrainPercentage,
  identifier,  // the delivery's identifier, written with its prefix
};

// How the import takes an element.
enum class Taken {
  Text,    // the first of its name in the command, as a text
  Number,  // the same, read as a number of the article table (below)
  Each,    // every one of its name in the command
};

struct ElementInfo {
  Element element;
  // As the delivery writes it (a prefix included), and as a refusal names it.
  const char* name;
  Taken taken = Taken::Text;
  // A number keeps `decimals` places (prices go in hundredths: a rounded
  // price would reach the scales unannounced); further places are rounded
  // when `rounds`, else they must be zeros.
  int decimals = 0;
  bool rounds = false;
};

// clang-format off
inline constexpr ElementInfo kElements[] = {
    {Element::documentCommandHeader,                        "documentCommandHeader"},
    {Element::norPLU,                                       "norPLU"},
    {Element::norTara,                                      "norTara", Taken::Number, 0, true},
    {Element::minimumTradeItemLifespanFromTimeOfProduction, "minimumTradeItemLifespanFromTimeOfProduction", Taken::Number},
    {Element::norWeightItemType,                            "norWeightItemType", Taken::Number},
    {Element::norPrepareText,                               "norPrepareText"},
    {Element::norServeText,                                 "norServeText"},
    {Element::norFreeText,                                  "norFreeText"},
    {Element::priceByMeasureType,                           "priceByMeasureType"},
    {Element::shortText,                                    "shortText"},
    {Element::tradeItemPrice,                               "tradeItemPrice", Taken::Number, 2},
    {Element::taxAmount,                                    "taxAmount", Taken::Number, 2},
    {Element::norWeightOrigin,                              "norWeightOrigin", Taken::Number},
    {Element::norNutritionProtein,                          "norNutritionProtein"},
    {Element::norNutritionCarbo,                            "norNutritionCarbo"},
    {Element::norNutritionFat,                              "norNutritionFat"},
    {Element::norNutritionEnergyInKCal,                     "norNutritionEnergyInKCal"},
    {Element::norNutritionEnergyInKJoule,                   "norNutritionEnergyInKJoule"},
    {Element::norNutritionSugar,                            "norNutritionSugar"},
    {Element::norNutritionSaturatedFattyAcid,               "norNutritionSaturatedFattyAcid"},
    {Element::norNutritionFibres,                           "norNutritionFibres"},
    {Element::norNutritionNatrium,                          "norNutritionNatrium"},
    {Element::norNutritionSalt,                             "norNutritionSalt"},
    {Element::norDeclarationOfContent,                      "norDeclarationOfContent"},
    {Element::norContain,                                   "norContain"},
    {Element::packagingMarking,                             "packagingMarking"},
    {Element::packageMarksEnvironment,                      "packageMarksEnvironment", Taken::Each},
    {Element::additionalPartyIdentificationValue,           "additionalPartyIdentificationValue"},
    {Element::nameOfManufacturer,                           "nameOfManufacturer"},
    {Element::measurementValue,                             "measurementValue"},
    {Element::norLabelInfo,                                 "norLabelInfo"},
    {Element::norWholeGrainPercentage,                      "norWholeGrainPercentage"},
    {Element::identifier,                                   "sh:Identifier"},
};
// clang-format on
inline constexpr std::size_t kElementCount = std::size(kElements);

// The element each article of a delivery is.
inline constexpr std::string_view kCommandElement = "command";

constexpr const ElementInfo& elementInfo(Element e) {
  return kElements[static_cast<std::size_t>(e)];
}
constexpr std::string_view elementName(Element e) {
  return elementInfo(e).name;
}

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

// What a slot holds in the scales' tables.
enum class Holds { Text, Number };

// SlotInfo::child of a value that is the element's whole text.
inline constexpr int kWhole = -1;

struct SlotInfo {
  Slot slot;
  std::string_view column;  // its column in tblArtikkelMaster
  Holds holds;
  // The element the value is made from; none for a value the driver fixes
  // itself. A label layout's values come from the item type that chose it.
  std::optional<Element> element;
  // Where the element holds several values, the one of them (its child
  // element `child`, counted from 0) and, for a text, its name.
  int child = kWhole;
  const char* part = nullptr;
  // A second element the value is made from (the price without tax: the
  // price less the tax).
  std::optional<Element> also = std::nullopt;
  // The element that gives the value instead in a delivery of document
  // version 5 (sodium in place of salt).
  std::optional<Element> inVersion5 = std::nullopt;
};

// clang-format off
inline constexpr SlotInfo kSlots[] = {
    {ArtikkelStatus,             "ArtikkelStatus",             Holds::Number, Element::documentCommandHeader},
    {ArtikkelPLU,                "ArtikkelPLU",                Holds::Number, Element::norPLU},
    {ArtikkelTrykk,              "ArtikkelTrykk",              Holds::Number, Element::norWeightItemType},
    {ArtikkelTrykkTekst,         "ArtikkelTrykkTekst",         Holds::Text,   Element::norWeightItemType},
    {ArtikkelNavn,               "ArtikkelNavn",               Holds::Text,   Element::shortText},
    {ArtikkelVekttype,           "ArtikkelVekttype",           Holds::Number, Element::priceByMeasureType},
    {ArtikkelVektTypePV,         "ArtikkelVektTypePV",         Holds::Text,   std::nullopt},
    {ArtikkelPrisink,            "ArtikkelPrisink",            Holds::Number, Element::tradeItemPrice, 0},
    {ArtikkelPriseks,            "ArtikkelPriseks",            Holds::Number, Element::tradeItemPrice, 0, nullptr, Element::taxAmount},
    {ArtikkelTara,               "ArtikkelTara",               Holds::Number, Element::norTara},
    {ArtikkelHoldb,              "ArtikkelHoldb",              Holds::Number, Element::minimumTradeItemLifespanFromTimeOfProduction},
    {ArtikkelOppr,               "ArtikkelOppr",               Holds::Number, Element::norWeightOrigin},
    {ArtikkelKarbo,              "ArtikkelKarbo",              Holds::Text,   Element::norNutritionCarbo},
    {ArtikkelProt,               "ArtikkelProt",               Holds::Text,   Element::norNutritionProtein},
    {ArtikkelFett,               "ArtikkelFett",               Holds::Text,   Element::norNutritionFat},
    {ArtikkelEnergi,             "ArtikkelEnergi",             Holds::Text,   std::nullopt},
    {ArtikkelOkologi,            "ArtikkelOkologi",            Holds::Text,   Element::norWholeGrainPercentage},
    {ArtikkelGenmod,             "ArtikkelGenmod",             Holds::Text,   Element::norWholeGrainPercentage},
    {ArtikkelDatoTekstPV,        "ArtikkelDatoTekstPV",        Holds::Text,   Element::norWeightItemType},
    {ArtikkelDeklarasjon,        "ArtikkelDeklarasjon",        Holds::Text,   Element::norDeclarationOfContent},
    {ArtikkelAllerg,             "ArtikkelAllerg",             Holds::Text,   Element::norContain},
    {ArtikkelOpprLayout,         "ArtikkelOpprLayout",         Holds::Number, Element::norWeightItemType},
    {ArtikkelEnergyInKJoule,     "ArtikkelEnergyInKJoule",     Holds::Text,   Element::norNutritionEnergyInKCal},
    {ArtikkelEnergyInKCal,       "ArtikkelEnergyInKCal",       Holds::Text,   Element::norNutritionEnergyInKJoule},
    {ArtikkelSugar,              "ArtikkelSugar",              Holds::Text,   Element::norNutritionSugar},
    {ArtikkelSaturatedFattyAcid, "ArtikkelSaturatedFattyAcid", Holds::Text,   Element::norNutritionSaturatedFattyAcid},
    {ArtikkelFibres,             "ArtikkelFibres",             Holds::Text,   Element::norNutritionFibres},
    {ArtikkelNatrium,            "ArtikkelNatrium",            Holds::Text,   Element::norNutritionSalt, kWhole, nullptr, std::nullopt, Element::norNutritionNatrium},
    {ArtikkelNokkelhull,         "ArtikkelNokkelhull",         Holds::Text,   Element::packageMarksEnvironment},
    {ArtikkelDebio,              "ArtikkelDebio",              Holds::Text,   Element::packageMarksEnvironment},
    {ArtikkelNorPrepare,         "ArtikkelNorPrepare",         Holds::Text,   Element::norPrepareText},
    {ArtikkelNorServe,           "ArtikkelNorServe",           Holds::Text,   Element::norServeText},
    {ArtikkelNorFree,            "ArtikkelNorFree",            Holds::Text,   Element::norFreeText},
    {additionalPartyIdentificationValue, "additionalPartyIdentificationValue", Holds::Text, Element::additionalPartyIdentificationValue},
    {nameOfManufacturer,         "nameOfManufacturer",         Holds::Text,   Element::nameOfManufacturer},
    {unitOfMeasureValue,         "unitOfMeasureValue",         Holds::Text,   Element::measurementValue, 0},
    {unitOfMeasure,              "unitOfMeasure",              Holds::Text,   Element::measurementValue, 1},
    {norLabelText1,              "norLabelText1",              Holds::Text,   Element::norLabelInfo, 0, "hylletekst 1"},
    {norLabelText2,              "norLabelText2",              Holds::Text,   Element::norLabelInfo, 1, "hylletekst 2"},
    {norLabelText3,              "norLabelText3",              Holds::Text,   Element::norLabelInfo, 2, "hylletekst 3"},
};
// clang-format on
inline constexpr std::size_t kSlotCount = std::size(kSlots);

constexpr const SlotInfo& slotInfo(Slot s) {
  return kSlots[s];
}

namespace elements_detail {

// Each table's entries in the order of their enum, so that an entry is
// found by its value; each slot stored in the column of its name.
constexpr bool elementsInOrder() {
  for (std::size_t i = 0; i < kElementCount; ++i) {
    if (static_cast<std::size_t>(kElements[i].element) != i) return false;
  }
  return true;
}
constexpr bool slotsInColumns() {
  for (std::size_t i = 0; i < kSlotCount; ++i) {
    if (kSlots[i].slot != i || kSlots[i].column != korvell::db::kArticleColumns[i]) return false;
  }
  return true;
}

}  // namespace elements_detail

static_assert(elements_detail::elementsInOrder(), "kElements out of the order of Element");
static_assert(kSlotCount == korvell::db::kArticleColumns.size(), "a slot for every article column");
static_assert(elements_detail::slotsInColumns(), "kSlots out of the article table's column order");

}  // namespace korcom
