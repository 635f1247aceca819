#include "delivery_generator.h"

#include <codepage.h>

#include <cstdio>
#include <memory>
#include <string>

namespace gendelivery {

namespace {

const char* const kNames[] = {"Kyllingfilet", "Laksefilet", "Kjøttdeig 14%",           "Brød grovt",
                              "Rekesalat",    "Røkt ørret", "Svinekoteletter med ben", "Wienerpølser",
                              "Gulost",       "Blåbærpai"};

std::string article(long long i, const Options& o) {
  const long long plu = o.firstPlu + i;
  const bool changed = o.changeEvery > 0 && i % o.changeEvery == 0;
  const long long priceOre = 1990 + (i * 37) % 20000 + (changed ? 100 : 0);
  const long long taxOre = priceOre / 5;
  char price[32], tax[32];
  std::snprintf(price, sizeof price, "%lld.%02lld", priceOre / 100, priceOre % 100);
  std::snprintf(tax, sizeof tax, "%lld.%02lld", taxOre / 100, taxOre % 100);
  const std::string name = kNames[i % 10];
  const char* type = i % 50 == 49 ? "DELETE" : (i % 2 ? "CHANGE_BY_REFRESH" : "ADD");
  std::string a;
  a.reserve(2400);
  a += "    <command>\n";
  a += "      <documentCommandHeader type=\"";
  a += type;
  a += "\"/>\n";
  a += "      <norPLU>" + std::to_string(plu) + "</norPLU>\n";
  a += "      <shortText>" + name + "</shortText>\n";
  a += std::string("      <priceByMeasureType>") + (i % 3 ? "WEIGHT" : "PIECE") + "</priceByMeasureType>\n";
  a += std::string("      <tradeItemPrice><value>") + price + "</value></tradeItemPrice>\n";
  a += std::string("      <taxAmount>") + tax + "</taxAmount>\n";
  a += "      <norTara>" + std::to_string(i % 12) + "</norTara>\n";
  a += "      <minimumTradeItemLifespanFromTimeOfProduction>" + std::to_string(3 + i % 20) +
       "</minimumTradeItemLifespanFromTimeOfProduction>\n";
  a += "      <norWeightItemType>" + std::to_string(1 + i % 16) + "</norWeightItemType>\n";
  a += "      <norWeightOrigin>" + std::to_string(i % 3) + "</norWeightOrigin>\n";
  a += "      <norDeclarationOfContent>" + name +
       " (92%), vann, salt, sukker, krydder, antioksidant (E301), konserveringsmiddel (E250)."
       "</norDeclarationOfContent>\n";
  a += "      <norContain>Produsert i et anlegg som også håndterer nøtter. Kan inneholde spor av: "
       "hasselnøtter, mandler</norContain>\n";
  a += "      <norPrepareText>Stekes på middels varme</norPrepareText>\n";
  a += "      <norServeText>Serveres varm</norServeText>\n";
  a += "      <norFreeText/>\n";
  a += "      <norNutritionEnergyInKJoule>" + std::to_string(400 + i % 600) +
       ".00</norNutritionEnergyInKJoule>\n";
  a +=
      "      <norNutritionEnergyInKCal>" + std::to_string(100 + i % 150) + ".00</norNutritionEnergyInKCal>\n";
  a += "      <norNutritionFat>1.50</norNutritionFat>\n";
  a += "      <norNutritionSaturatedFattyAcid>0.40</norNutritionSaturatedFattyAcid>\n";
  a += "      <norNutritionCarbo>0.00</norNutritionCarbo>\n";
  a += "      <norNutritionSugar>0.00</norNutritionSugar>\n";
  a += "      <norNutritionFibres>2.10</norNutritionFibres>\n";
  a += "      <norNutritionProtein>23.00</norNutritionProtein>\n";
  a += "      <norNutritionSalt>0.80</norNutritionSalt>\n";
  a += "      <packagingMarking count=\"2\"/>\n";
  a += "      <packageMarksEnvironment>NOKKELHULLET</packageMarksEnvironment>\n";
  a += "      <packageMarksEnvironment>DEBIO</packageMarksEnvironment>\n";
  a += "      <additionalPartyIdentificationValue>7080001" + std::to_string(i % 1000) +
       "</additionalPartyIdentificationValue>\n";
  a += "      <nameOfManufacturer>Testprodusent AS</nameOfManufacturer>\n";
  a += "      <measurementValue><value>500</value><unit>GRM</unit></measurementValue>\n";
  a += "      <norLabelInfo><l1>" + name + "</l1><l2>Norsk</l2><l3>Oppbevares kjølig</l3></norLabelInfo>\n";
  a += "      <norWholeGrainPercentage>" + std::to_string(i % 101) + "</norWholeGrainPercentage>\n";
  a += "    </command>\n";
  return a;
}

}  // namespace

bool writeDelivery(const std::filesystem::path& file, const Options& o) {
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(file.c_str(), "wb"), std::fclose);
  if (!f) return false;
  const bool utf8 = o.encoding == "UTF-8" || o.encoding == "utf-8";
  auto put = [&](const std::string& text) {
    // ISO-8859-1 and Windows-1252 agree on every character written here.
    const std::string bytes = utf8 ? text : korvell::codepage::utf8ToCp1252(text);
    return std::fwrite(bytes.data(), 1, bytes.size(), f.get()) == bytes.size();
  };
  bool ok = put("<?xml version=\"1.0\" encoding=\"" + o.encoding + "\"?>\n") &&
            put("<delivery xmlns:sh=\"urn:test:header\">\n  <sh:Header><sh:Identifier>" + o.identifier +
                "</sh:Identifier></sh:Header>\n  <items>\n");
  for (long long i = 0; ok && i < o.articles; ++i) ok = put(article(i, o));
  ok = ok && put("  </items>\n</delivery>\n");
  return ok;
}

}  // namespace gendelivery
