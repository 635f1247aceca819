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

// An article's texts, as written in the file (XML-escaped).
struct Texts {
  std::string declaration, contain, prepare, serve, free, label1, label2, label3;
};

Texts shortTexts(const std::string& name) {
  return {name + " (92%), vann, salt, sukker, krydder, antioksidant (E301), konserveringsmiddel (E250).",
          "Produsert i et anlegg som også håndterer nøtter. Kan inneholde spor av: hasselnøtter, mandler",
          "Stekes på middels varme",
          "Serveres varm",
          "",
          name,
          "Norsk",
          "Oppbevares kjølig"};
}

// Texts as long as a store's: each article's declaration differs a little
// from the next one's, as the ingredients of a range do.
Texts fullTexts(const std::string& name, long long i) {
  static const char* const kExtras[] = {"løk",        "hvitløk", "persille", "paprika",
                                        "sennepsfrø", "pepper",  "timian"};
  const std::string percent = std::to_string(60 + i % 35);
  std::string declaration = name + " (" + percent +
                            " %), vann, &lt;b&gt;hvetemel&lt;/b&gt;, rapsolje, potetstivelse, salt, "
                            "sukker, &lt;b&gt;melkepulver&lt;/b&gt;, &lt;b&gt;egg&lt;/b&gt;, dekstrose, "
                            "krydder (" +
                            std::string(kExtras[i % 7]) + ", " + kExtras[(i + 3) % 7] +
                            "), gjærekstrakt, aroma, stabilisator (E450, E451), antioksidant (E301, "
                            "E316), surhetsregulerende middel (E262), konserveringsmiddel (E250), "
                            "røykaroma. Kan inneholde spor av &lt;b&gt;soya&lt;/b&gt;, "
                            "&lt;b&gt;selleri&lt;/b&gt; og &lt;b&gt;sennep&lt;/b&gt;. Pakket i "
                            "beskyttende atmosfære.";
  return {std::move(declaration),
          "Allergener: hvete, melk og egg. Produsert i et anlegg som også håndterer nøtter, peanøtter "
          "og sesamfrø. Kan inneholde spor av: hasselnøtter, mandler",
          "Tines i kjøleskap over natten.\nStekes i panne på middels varme i 4-5 minutter på hver side, "
          "eller i ovn på 200 °C i 15-20 minutter, til kjernetemperaturen er minst 72 °C.",
          "Serveres varm med kokte poteter, grønnsaker og en frisk salat. Passer også kald på brødskiva.",
          "Oppbevares ved 0-4 °C. Holdbarhet etter åpning: 3 døgn.",
          name + " " + percent + " %",
          "Norsk produkt, Testprodusent AS",
          "Oppbevares kjølig, 0-4 °C. Etter åpning: spises innen 3 døgn"};
}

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
  const Texts t = o.fullTexts ? fullTexts(name, i) : shortTexts(name);
  a += "      <norDeclarationOfContent>" + t.declaration + "</norDeclarationOfContent>\n";
  a += "      <norContain>" + t.contain + "</norContain>\n";
  a += "      <norPrepareText>" + t.prepare + "</norPrepareText>\n";
  a += "      <norServeText>" + t.serve + "</norServeText>\n";
  a += t.free.empty() ? std::string("      <norFreeText/>\n")
                      : "      <norFreeText>" + t.free + "</norFreeText>\n";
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
  a += "      <norLabelInfo><l1>" + t.label1 + "</l1><l2>" + t.label2 + "</l2><l3>" + t.label3 +
       "</l3></norLabelInfo>\n";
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
