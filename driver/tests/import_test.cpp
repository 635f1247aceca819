#include "import.h"

#include <codepage.h>
#include <gtest/gtest.h>

#include <regex>

#include "database.h"
#include "helpers.h"
#include "log.h"
#include "tablerows.h"

using namespace testing_korcom;
using korcom::ArticleRecord;
using korcom::KorComState;

namespace {

// Reads the settings, devices and layouts, then imports the file.
bool importFile(KorComState& s, const fs::path& file) {
  korcom::lesGlobaleInstillinger_ADO(s);
  korcom::lesEnheter_ADO(s);
  korcom::lesTrykkbilder_ADO(s);
  return korcom::importDelivery(s, file);
}

// The single article of a delivery with one command.
ArticleRecord one(const ProgramFolder& pf, const std::string& commandXml) {
  KorComState s = pf.state();
  const fs::path f = pf.write("one.xml", delivery(commandXml));
  EXPECT_TRUE(importFile(s, f)) << s.importError;
  EXPECT_EQ(s.articles.size(), 1u);
  return s.articles.empty() ? ArticleRecord{} : s.articles[0];
}

}  // namespace

// The first article of the sample delivery, slot by slot.
TEST(DeliveryImport, WorkedExampleGivesTheFortySlots) {
  ProgramFolder pf;
  pf.seedLayouts();
  KorComState s = pf.state();
  ASSERT_TRUE(importFile(s, dataFile("delivery1.xml"))) << s.importError;
  ASSERT_EQ(s.articleCount, 2);
  EXPECT_EQ(s.documentIdentifier, "DOC-4711");
  EXPECT_EQ(s.xmlVersjon, "6");
  EXPECT_EQ(s.declarationLengthLimit, 300);  // 200 + 100, the last article's short name
  const ArticleRecord expected = {"0",
                                  "123",
                                  "3",
                                  "14",
                                  "Kyllingfilet",
                                  "0",
                                  "KG",
                                  "8990",
                                  "7192",
                                  "5",
                                  "12",
                                  "1",
                                  "0",
                                  "23",
                                  "1.50",
                                  "",
                                  "50",
                                  "4",
                                  "1",
                                  "Kyllingfilet, salt",
                                  "^b+Kan inneholde spor av:^b-  hasselnøtter",
                                  "2",
                                  "106",
                                  "450",
                                  "0",
                                  "0.40",
                                  "0",
                                  "0.80",
                                  "2",
                                  "0",
                                  "Stekes",
                                  "",
                                  "",
                                  "7080001",
                                  "Testprodusent AS",
                                  "500",
                                  "GRM",
                                  "Kyllingfilet",
                                  "Norsk",
                                  "Oppbevares kjølig"};
  for (std::size_t k = 0; k < 40; ++k) {
    EXPECT_EQ(s.articles[0][k], expected[k]) << "slot " << k << " " << korvell::db::kArticleColumns[k];
  }
  // The DELETE command: status 1, the other fields as delivered or empty.
  EXPECT_EQ(s.articles[1][0], "1");
  EXPECT_EQ(s.articles[1][1], "456");
  EXPECT_EQ(s.articles[1][4], "Rømme æøå ÆØÅ");
  EXPECT_EQ(s.articles[1][5], "1");   // no priceByMeasureType
  EXPECT_EQ(s.articles[1][16], "0");  // no whole-grain percentage
  EXPECT_EQ(s.progressMax, 2);
  EXPECT_EQ(s.progressValue, 2);
  EXPECT_EQ(s.articleCountCaption, "2");
  const std::string log = korvell::codepage::cp1252ToUtf8(readFile(pf.log()));
  EXPECT_NE(log.find(" -- PLU : 123 XML6 Salt er: 0.80 XML Versjon=6\r\n"), std::string::npos);
  EXPECT_NE(log.find(" -- Brødskalaen er : 50% --> Logo : 4 --> 50%\r\n"), std::string::npos);
  EXPECT_NE(log.find(" -- Slutt  : Det var 2 vare(r) i XML utlegget  #0\r\n"), std::string::npos);
}

// The same delivery in ISO-8859-1 and Windows-1252 gives the same rows as in UTF-8.
TEST(DeliveryImport, DeclaredEncodingIsHonoured) {
  const std::string utf8 = readFile(dataFile("delivery1.xml"));
  auto storedRows = [](const std::string& bytes) {
    ProgramFolder pf;
    pf.seedLayouts();
    KorComState s = pf.state();
    const fs::path f = pf.write("d.xml", bytes);
    EXPECT_TRUE(importFile(s, f)) << s.importError;
    EXPECT_TRUE(korcom::lagreProduktdata_ADO(s));
    return sql(pf.korcom(), "SELECT * FROM tblArtikkelMaster ORDER BY rowid;");
  };
  const std::string expected = storedRows(utf8);
  EXPECT_NE(expected.find("Rømme æøå ÆØÅ"), std::string::npos);
  for (const char* enc : {"ISO-8859-1", "windows-1252"}) {
    std::string single = korvell::codepage::utf8ToCp1252(utf8);
    single.replace(single.find("UTF-8"), 5, enc);
    ASSERT_NE(single.find('\xF8'), std::string::npos);  // ø as one byte
    EXPECT_EQ(storedRows(single), expected) << enc;
  }
  // Windows-1252 differs from ISO-8859-1 at 0x80 to 0x9F: 0x80 is the euro sign.
  ProgramFolder pf;
  KorComState s = pf.state();
  const fs::path f = pf.write(
      "euro.xml", delivery(command("ADD", "1", "<shortText>Pris \x80 10</shortText>"), "D", "windows-1252"));
  ASSERT_TRUE(korcom::importDelivery(s, f)) << s.importError;
  EXPECT_EQ(s.articles[0][4], "Pris € 10");
}

TEST(DeliveryImport, FieldRules) {
  ProgramFolder pf;
  pf.seedLayouts();
  const std::string life = "minimumTradeItemLifespanFromTimeOfProduction";
  struct Case {
    const char* what;
    std::string xml;
    std::size_t slot;
    std::string expected;
  };
  const Case cases[] = {
      {"CHANGE_BY_REFRESH is active", command("CHANGE_BY_REFRESH", "1"), 0, "0"},
      {"price 12.50",
       command("ADD", "1", "<tradeItemPrice>12.50</tradeItemPrice><taxAmount>2.50</taxAmount>"), 7, "1250"},
      {"price excl 12.50 - 2.50",
       command("ADD", "1", "<tradeItemPrice>12.50</tradeItemPrice><taxAmount>2.50</taxAmount>"), 8, "1000"},
      {"price 12.5 is 12.50",
       command("ADD", "1", "<tradeItemPrice>12.5</tradeItemPrice><taxAmount>2.5</taxAmount>"), 7, "1250"},
      {"price 12 is 12.00",
       command("ADD", "1", "<tradeItemPrice>12</tradeItemPrice><taxAmount>2</taxAmount>"), 8, "1000"},
      {"price -34.50", command("ADD", "1", "<tradeItemPrice>-34.50</tradeItemPrice>"), 7, "-3450"},
      {"price excl -34.50 - 2.50",
       command("ADD", "1", "<tradeItemPrice>-34.50</tradeItemPrice><taxAmount>2.50</taxAmount>"), 8, "-3700"},
      {"price excl -34.50 - 4.35",
       command("ADD", "1", "<tradeItemPrice>-34.50</tradeItemPrice><taxAmount>4.35</taxAmount>"), 8, "-3885"},
      {"price excl -34.50 - -4.35",
       command("ADD", "1", "<tradeItemPrice>-34.50</tradeItemPrice><taxAmount>-4.35</taxAmount>"), 8,
       "-3015"},
      {"a negative price and a tax of its size",
       command("ADD", "1", "<tradeItemPrice>-10.00</tradeItemPrice><taxAmount>-10.00</taxAmount>"), 8, "0"},
      {"a negative price and a tax of its size, other sign",
       command("ADD", "1", "<tradeItemPrice>-10.00</tradeItemPrice><taxAmount>10.00</taxAmount>"), 8,
       "-2000"},
      {"price filling its field", command("ADD", "1", "<tradeItemPrice>-999999.99</tradeItemPrice>"), 7,
       "-99999999"},
      {"tare rounds half away", command("ADD", "1", "<norTara>2.5</norTara>"), 9, "3"},
      {"tare without grouping", command("ADD", "1", "<norTara>1234.5</norTara>"), 9, "1235"},
      {"tare filling its field", command("ADD", "1", "<norTara>-99999</norTara>"), 9, "-99999"},
      {"tare 0000008", command("ADD", "1", "<norTara>0000008</norTara>"), 9, "8"},
      {"tare +8", command("ADD", "1", "<norTara>+8</norTara>"), 9, "8"},
      {"tare -0.4 is 0", command("ADD", "1", "<norTara>-0.4</norTara>"), 9, "0"},
      {"shelf life 0005", command("ADD", "1", "<" + life + ">0005</" + life + ">"), 10, "5"},
      {"shelf life 5.00", command("ADD", "1", "<" + life + "> 5.00 </" + life + ">"), 10, "5"},
      {"shelf life 5,0", command("ADD", "1", "<" + life + ">5,0</" + life + ">"), 10, "5"},
      {"shelf life +5", command("ADD", "1", "<" + life + ">+5</" + life + ">"), 10, "5"},
      {"shelf life empty stays empty", command("ADD", "1", "<" + life + "/>"), 10, ""},
      {"an empty command type is an add", command("", "1"), 0, "0"},
      {"a missing command type is an add", "<command><norPLU>1</norPLU></command>", 0, "0"},
      {"price 12,50", command("ADD", "1", "<tradeItemPrice>12,50</tradeItemPrice>"), 7, "1250"},
      {"price 12.500", command("ADD", "1", "<tradeItemPrice>12.500</tradeItemPrice>"), 7, "1250"},
      {"tax 2.500", command("ADD", "1", "<tradeItemPrice>12.50</tradeItemPrice><taxAmount>2.500</taxAmount>"),
       8, "1000"},
      {"price and tax equal",
       command("ADD", "1", "<tradeItemPrice>5</tradeItemPrice><taxAmount>5</taxAmount>"), 8, "0"},
      {"no tax on a price", command("ADD", "1", "<tradeItemPrice>5</tradeItemPrice><taxAmount>0</taxAmount>"),
       8, "500"},
      {"price and tax empty stay empty", command("ADD", "1", "<tradeItemPrice/><taxAmount/>"), 8, ""},
      {"an empty tax counts as 0",
       command("ADD", "1", "<tradeItemPrice>339.00</tradeItemPrice><taxAmount></taxAmount>"), 8, "33900"},
      {"a price of 0 and a tax of 0",
       command("ADD", "1", "<tradeItemPrice>0</tradeItemPrice><taxAmount>0.00</taxAmount>"), 8, "0"},
      {"shelf life filling its field",
       command("ADD", "1",
               "<minimumTradeItemLifespanFromTimeOfProduction>-99</"
               "minimumTradeItemLifespanFromTimeOfProduction>"),
       10, "-99"},
      {"nutrition 1.005 stays", command("ADD", "1", "<norNutritionFat>1.005</norNutritionFat>"), 14, "1.005"},
      {"nutrition 12.00", command("ADD", "1", "<norNutritionFat>12.00</norNutritionFat>"), 14, "12"},
      {"sodium wins over salt",
       command("ADD", "1",
               "<norNutritionSalt>0.80</norNutritionSalt><norNutritionNatrium>0.30</norNutritionNatrium>"),
       27, "0.30"},
      {"no sodium nor salt", command("ADD", "1"), 27, ""},
      {"origin 0", command("ADD", "1", "<norWeightOrigin>0</norWeightOrigin>"), 11, "0"},
      {"origin other stays", command("ADD", "1", "<norWeightOrigin>7</norWeightOrigin>"), 11, "7"},
      {"origin 1.0 is 1", command("ADD", "1", "<norWeightOrigin>1.0</norWeightOrigin>"), 11, "1"},
      {"origin 02 is 2, marked 1", command("ADD", "1", "<norWeightOrigin>02</norWeightOrigin>"), 11, "1"},
      {"origin empty stays empty", command("ADD", "1", "<norWeightOrigin/>"), 11, ""},
      {"whole grain 75.99", command("ADD", "1", "<norWholeGrainPercentage>75.99</norWholeGrainPercentage>"),
       17, "0"},
      {"whole grain 76", command("ADD", "1", "<norWholeGrainPercentage>76</norWholeGrainPercentage>"), 17,
       "8"},
      {"whole grain 100", command("ADD", "1", "<norWholeGrainPercentage>100</norWholeGrainPercentage>"), 17,
       "8"},
      {"whole grain 101", command("ADD", "1", "<norWholeGrainPercentage>101</norWholeGrainPercentage>"), 17,
       "0"},
      {"whole grain 0.5", command("ADD", "1", "<norWholeGrainPercentage>0.5</norWholeGrainPercentage>"), 17,
       "0"},
      {"whole grain 51", command("ADD", "1", "<norWholeGrainPercentage>51</norWholeGrainPercentage>"), 17,
       "7"},
      {"whole grain 25", command("ADD", "1", "<norWholeGrainPercentage>25</norWholeGrainPercentage>"), 17,
       "3"},
      {"whole grain text", command("ADD", "1", "<norWholeGrainPercentage>50.50</norWholeGrainPercentage>"),
       16, "50.5"},
      {"allergens: sentence before is dropped",
       command("ADD", "1",
               "<norContain>Laget i Norge. Kan inneholde spor av: peanøtter, mandler</norContain>"),
       20, "^b+Kan inneholde spor av:^b-  peanøtter, mandler"},
      {"allergens without colon",
       command("ADD", "1", "<norContain>Denne kan inneholde spor av selleri</norContain>"), 20,
       "^b+Kan inneholde spor av:^b-  selleri"},
      {"allergens without the phrase", command("ADD", "1", "<norContain>Inneholder melk</norContain>"), 20,
       ""},
      {"phrase only in other case stays",
       command("ADD", "1", "<norContain>KAN INNEHOLDE SPOR AV: egg</norContain>"), 20,
       "KAN INNEHOLDE SPOR AV: egg"},
      {"two marks counted",
       command("ADD", "1",
               "<packagingMarking n=\"2\"/><packageMarksEnvironment>DEBIO</packageMarksEnvironment>"
               "<packageMarksEnvironment>NOKKELHULLET</packageMarksEnvironment>"),
       28, "2"},
      {"one mark counted",
       command("ADD", "1",
               "<packagingMarking n=\"1\"/><packageMarksEnvironment>DEBIO</packageMarksEnvironment>"
               "<packageMarksEnvironment>NOKKELHULLET</packageMarksEnvironment>"),
       28, "0"},
      {"more marks counted than present",
       command("ADD", "1",
               "<packagingMarking n=\"5\"/><packageMarksEnvironment>DEBIO</packageMarksEnvironment>"),
       29, "1"},
      {"layout row 16 of 16", command("ADD", "1", "<norWeightItemType>16</norWeightItemType>"), 2, "16"},
      {"layout beyond the table keeps the raw number",
       command("ADD", "1", "<norWeightItemType>17</norWeightItemType>"), 2, "17"},
      {"layout 3.00 is layout 3", command("ADD", "1", "<norWeightItemType>3.00</norWeightItemType>"), 3,
       "14"},
      {"layout 0003 is layout 3", command("ADD", "1", "<norWeightItemType>0003</norWeightItemType>"), 2, "3"},
      {"layout +17 beyond the table goes plain",
       command("ADD", "1", "<norWeightItemType>+17</norWeightItemType>"), 2, "17"},
      {"first child of the price element",
       command("ADD", "1", "<tradeItemPrice>\n  <!--12--><v>1.00</v></tradeItemPrice>"), 7, "1200"},
      {"text keeps inner markup text", command("ADD", "1", "<shortText> Brød <b>grovt</b> </shortText>"), 4,
       "Brød grovt"},
      {"quote and apostrophe", command("ADD", "1", "<shortText>Bakers' \"beste\" &amp; co</shortText>"), 4,
       "Bakers' \"beste\" & co"},
      {"energy slots are crossed",
       command("ADD", "1",
               "<norNutritionEnergyInKJoule>1000</norNutritionEnergyInKJoule>"
               "<norNutritionEnergyInKCal>240</norNutritionEnergyInKCal>"),
       22, "240"},
      {"ArtikkelEnergi stays empty",
       command("ADD", "1", "<norNutritionEnergyInKCal>240</norNutritionEnergyInKCal>"), 15, ""},
  };
  for (const Case& c : cases) {
    const ArticleRecord r = one(pf, c.xml);
    EXPECT_EQ(r[c.slot], c.expected) << c.what;
  }
}

// A number that cannot fill its field of the scale's article table (the
// width of the active scale's interface file, as written), is no number, is
// no whole number where its field takes whole ones, or is a price or tax
// with a further decimal, refuses its article alone, as a PLU the scales
// cannot key does; the next article is kept. So does a tax that takes the
// price without tax outside 0 to the price, and a command type the driver
// does not know.
TEST(DeliveryImport, ANumberItsTableFieldCannotHoldRefusesItsArticleAlone) {
  ProgramFolder pf;
  pf.seedLayouts();
  pf.addScale();
  const std::string life = "minimumTradeItemLifespanFromTimeOfProduction";
  const std::string kType = " er ingen kjent kommandotype (ADD, CHANGE_BY_REFRESH eller DELETE)";
  const std::string kDecimals = " har mer enn 2 desimaler; vektene tar kroner med høyst 2 desimaler";
  struct Case {
    std::string more;
    std::string reason;
    std::string type = "ADD";
  };
  const Case cases[] = {
      {"", "documentCommandHeader \"REPLACE\"" + kType, "REPLACE"},
      {"", "documentCommandHeader \"-1\"" + kType, "-1"},
      {"", "documentCommandHeader \"7\"" + kType, "7"},
      {"", "documentCommandHeader \"01\"" + kType, "01"},
      {"", "documentCommandHeader \"+1\"" + kType, "+1"},
      {"", "documentCommandHeader \"add\"" + kType, "add"},
      {"", "documentCommandHeader \" ADD \"" + kType, " ADD "},
      {"", "documentCommandHeader \"ADD<LF>\"" + kType, "ADD&#10;"},
      {"", "documentCommandHeader \"ADD<LF>\"" + kType, "ADD&#13;"},
      {"", "documentCommandHeader \"ADD<HT>\"" + kType, "ADD&#9;"},
      {"<tradeItemPrice>1234567890123456789012345</tradeItemPrice>",
       "tradeItemPrice \"1234567890123456789012345\" har mer enn 15 sifre"},
      {"<tradeItemPrice>10000000.00</tradeItemPrice>",
       "tradeItemPrice 10000000.00 ligger utenfor det vektene tar (-999999.99 til 9999999.99 kroner)"},
      {"<tradeItemPrice>-1000000.00</tradeItemPrice>",
       "tradeItemPrice -1000000.00 ligger utenfor det vektene tar (-999999.99 til 9999999.99 kroner)"},
      {"<tradeItemPrice>NaN</tradeItemPrice>", "tradeItemPrice \"NaN\" er ikke et tall"},
      {"<tradeItemPrice>inf</tradeItemPrice>", "tradeItemPrice \"inf\" er ikke et tall"},
      {"<tradeItemPrice>1e308</tradeItemPrice>", "tradeItemPrice \"1e308\" er ikke et tall"},
      {"<tradeItemPrice>-</tradeItemPrice>", "tradeItemPrice \"-\" er ikke et tall"},
      {"<tradeItemPrice>12.50.1</tradeItemPrice>", "tradeItemPrice \"12.50.1\" er ikke et tall"},
      {"<tradeItemPrice>1 250.00</tradeItemPrice>", "tradeItemPrice \"1 250.00\" er ikke et tall"},
      {"<tradeItemPrice>1.234</tradeItemPrice>", "tradeItemPrice \"1.234\"" + kDecimals},
      {"<tradeItemPrice>1,299</tradeItemPrice>", "tradeItemPrice \"1,299\"" + kDecimals},
      {"<tradeItemPrice>99999.999</tradeItemPrice>", "tradeItemPrice \"99999.999\"" + kDecimals},
      {"<tradeItemPrice>0.004</tradeItemPrice>", "tradeItemPrice \"0.004\"" + kDecimals},
      {"<tradeItemPrice>12.505</tradeItemPrice>", "tradeItemPrice \"12.505\"" + kDecimals},
      {"<tradeItemPrice>12.50</tradeItemPrice><taxAmount>2.505</taxAmount>",
       "taxAmount \"2.505\"" + kDecimals},
      {"<tradeItemPrice>12.50</tradeItemPrice><taxAmount>n.a</taxAmount>",
       "taxAmount \"n.a\" er ikke et tall"},
      {"<tradeItemPrice>12.50</tradeItemPrice><taxAmount>2.50.1</taxAmount>",
       "taxAmount \"2.50.1\" er ikke et tall"},
      {"<tradeItemPrice>10.00</tradeItemPrice><taxAmount>12.00</taxAmount>",
       "taxAmount \"12.00\" er større enn tradeItemPrice \"10.00\""},
      {"<taxAmount>55.81</taxAmount>", "taxAmount \"55.81\" er større enn tradeItemPrice (tom)"},
      {"<tradeItemPrice>10.00</tradeItemPrice><taxAmount>-2.00</taxAmount>",
       "taxAmount \"-2.00\" er under 0"},
      {"<tradeItemPrice>0</tradeItemPrice><taxAmount>-0.01</taxAmount>", "taxAmount \"-0.01\" er under 0"},
      {"<taxAmount>-2.00</taxAmount>", "taxAmount \"-2.00\" er under 0"},
      {"<tradeItemPrice>-10.00</tradeItemPrice><taxAmount>-12.00</taxAmount>",
       "taxAmount \"-12.00\" er større i beløp enn tradeItemPrice \"-10.00\""},
      {"<tradeItemPrice>-10.00</tradeItemPrice><taxAmount>12.00</taxAmount>",
       "taxAmount \"12.00\" er større i beløp enn tradeItemPrice \"-10.00\""},
      {"<tradeItemPrice>-10.00</tradeItemPrice><taxAmount>10.01</taxAmount>",
       "taxAmount \"10.01\" er større i beløp enn tradeItemPrice \"-10.00\""},
      {"<tradeItemPrice>-999999.99</tradeItemPrice><taxAmount>0.01</taxAmount>",
       "tradeItemPrice -999999.99 og taxAmount 0.01 gir pris uten mva. -1000000.00, som ligger utenfor det "
       "vektene tar (-999999.99 til 9999999.99 kroner)"},
      {"<norTara>12345678901</norTara>",
       "norTara 12345678901 ligger utenfor det vektene tar (-99999 til 999999)"},
      {"<norTara>999999.5</norTara>", "norTara 1000000 ligger utenfor det vektene tar (-99999 til 999999)"},
      {"<norTara>ca. 5</norTara>", "norTara \"ca. 5\" er ikke et tall"},
      {"<" + life + ">-100000</" + life + ">",
       life + " -100000 ligger utenfor det vektene tar (-99 til 999)"},
      {"<" + life + ">1000</" + life + ">", life + " 1000 ligger utenfor det vektene tar (-99 til 999)"},
      {"<" + life + ">5.5</" + life + ">", life + " \"5.5\" er ikke et heltall"},
      {"<" + life + ">5.001</" + life + ">", life + " \"5.001\" er ikke et heltall"},
      {"<norWeightOrigin>12</norWeightOrigin>",
       "norWeightOrigin 12 ligger utenfor det vektene tar (0 til 9)"},
      {"<norWeightOrigin>x</norWeightOrigin>", "norWeightOrigin \"x\" er ikke et tall"},
      {"<norWeightOrigin>-1</norWeightOrigin>",
       "norWeightOrigin -1 ligger utenfor det vektene tar (0 til 9)"},
      {"<norWeightOrigin>1.5</norWeightOrigin>", "norWeightOrigin \"1.5\" er ikke et heltall"},
      {"<norWeightItemType>1234567</norWeightItemType>",
       "norWeightItemType 1234567 ligger utenfor det vektene tar (-99999 til 999999)"},
      {"<norWeightItemType>abc</norWeightItemType>", "norWeightItemType \"abc\" er ikke et tall"},
      {"<norWeightItemType>1.5</norWeightItemType>", "norWeightItemType \"1.5\" er ikke et heltall"},
  };
  for (const Case& c : cases) {
    KorComState s = pf.state();
    s.AktiverLogging = "1";
    const fs::path f = pf.write("bad.xml", delivery(command(c.type, "7", c.more) + command("ADD", "8")));
    ASSERT_TRUE(importFile(s, f)) << s.importError;
    ASSERT_EQ(s.articles.size(), 1u) << c.type << c.more;
    EXPECT_EQ(s.articles[0][1], "8");
    ASSERT_EQ(s.refusedArticles.size(), 1u) << c.more;
    EXPECT_EQ(s.refusedArticles[0].plu, "7");
    EXPECT_EQ(s.refusedArticles[0].reason, c.reason) << c.type << c.more;
    // The log is Windows-1252.
    EXPECT_NE(readFile(pf.log()).find(korvell::codepage::utf8ToCp1252(
                  "vare nr. 1 med PLU 7 er avvist: " + c.reason + ", varen sendes ikke")),
              std::string::npos)
        << c.more;
  }
}

// A command type holding a line break (a character reference in the
// attribute) writes no line of its own into the driver's log: the log has
// the lines it has for any other type refused, and the refusal quotes the
// type as the log shows it.
TEST(DeliveryImport, ALineBreakInACommandTypeBreaksNoLogEntry) {
  const auto logLines = [](const std::string& type, std::string& log) {
    ProgramFolder pf;
    pf.seedLayouts();
    pf.addScale();
    KorComState s = pf.state();
    s.AktiverLogging = "1";
    const fs::path f = pf.write("type.xml", delivery(command(type, "7") + command("ADD", "8")));
    EXPECT_TRUE(importFile(s, f)) << s.importError;
    log = korvell::codepage::cp1252ToUtf8(readFile(pf.log()));
    std::size_t n = 0;
    for (char c : log) n += c == '\n' || c == '\r';
    return n;
  };
  std::string plain;
  const std::size_t expected = logLines("REPLACE", plain);
  for (const char* type : {"ADD&#10;", "ADD&#13;", "ADD&#13;&#10;"}) {
    SCOPED_TRACE(type);
    std::string log;
    EXPECT_EQ(logLines(type, log), expected) << log;
    EXPECT_NE(
        log.find(
            " -- Logg   : vare nr. 1 med PLU 7 er avvist: documentCommandHeader \"ADD<LF>\" er ingen kjent "
            "kommandotype (ADD, CHANGE_BY_REFRESH eller DELETE), varen sendes ikke\r\n"),
        std::string::npos)
        << log;
  }
}

// Every field of an article's rows in the scales' tables, text or number, is
// held to the width the active scale's interface file gives it, counted as
// the table line is written: font codes, "<LF>" marks and the recoding to
// Windows-1252 included. An article with a field longer than that is refused
// whole, naming the field and the delivered elements it is made of; one that
// fills its field exactly is kept whole, never cut.
TEST(DeliveryImport, EveryFieldOfAnArticlesRowsIsHeldToItsWidth) {
  ProgramFolder pf;
  pf.seedLayouts();
  pf.addScale();
  // Field 13 is the article font "^02;", label text 1, "<LF>^04;" and label
  // text 2: 12 characters besides the texts, 387 left of 399.
  const auto labels = [](const std::string& l1, const std::string& l2 = "", const std::string& l3 = "") {
    return "<norLabelInfo><l1>" + l1 + "</l1><l2>" + l2 + "</l2><l3>" + l3 + "</l3></norLabelInfo>";
  };
  auto times = [](const std::string& piece, std::size_t n) {
    std::string t;
    for (std::size_t i = 0; i < n; ++i) t += piece;
    return t;
  };
  // A declaration of words: the scale's text 1 takes about 1400 characters
  // of it, text 2 the rest.
  const std::string words4000 = times("ingrediens ", 363) + "salt.";
  ASSERT_EQ(words4000.size(), 3998u);
  struct Case {
    const char* what;
    std::string more;
    std::string reason;  // empty: kept
  };
  // A delivered text as the refusal quotes it: its first 40 characters.
  const auto quote = [](char c) { return "\"" + std::string(40, c) + "…\""; };
  const Case cases[] = {
      {"label text 1 of 400", labels(std::string(400, 'a')),
       "norLabelInfo (hylletekst 1) " + quote('a') + " har 400 tegn, vektene tar høyst 387"},
      {"label texts 1 and 2 together", labels(std::string(200, 'a'), std::string(200, 'b')),
       "norLabelInfo (hylletekst 1) " + quote('a') + " og norLabelInfo (hylletekst 2) " + quote('b') +
           " har til sammen 400 tegn, vektene tar høyst 387"},
      {"label texts filling field 13", labels(std::string(200, 'a'), std::string(187, 'b')), ""},
      {"a euro sign is one character as written", labels(times("€", 387)), ""},
      {"a character outside the code page is one as written", labels(times("✓", 387)), ""},
      {"a line break is written as <LF>", labels(std::string(382, 'a') + "\nb"), ""},
      {"a line break one too many", labels(std::string(383, 'a') + "\nb"),
       "norLabelInfo (hylletekst 1) " + quote('a') + " har 385 tegn, vektene tar høyst 384"},
      {"a declaration of 4,000 characters",
       "<norDeclarationOfContent>" + words4000 + "</norDeclarationOfContent>",
       "norDeclarationOfContent \"ingrediens ingrediens ingrediens ingredi…\" har 3998 tegn, vektene tar "
       "høyst "},
      {"a preparation text of 2,100", "<norPrepareText>" + std::string(2100, 'p') + "</norPrepareText>",
       "norPrepareText " + quote('p') + " har 2100 tegn, vektene tar høyst 1988"},
      {"label text 3 of 2,100", labels("", "", std::string(2100, 'c')),
       "norLabelInfo (hylletekst 3) " + quote('c') + " har 2100 tegn, vektene tar høyst 1996"},
      {"a nutrition value of 2,100", "<norNutritionFat>" + std::string(2100, '9') + "</norNutritionFat>",
       "norNutritionFat " + quote('9') + " har 2100 tegn, vektene tar høyst 1948"},
  };
  for (const Case& c : cases) {
    KorComState s = pf.state();
    const fs::path f = pf.write("wide.xml", delivery(command("ADD", "7", c.more) + command("ADD", "8")));
    ASSERT_TRUE(importFile(s, f)) << s.importError;
    if (c.reason.empty()) {
      EXPECT_TRUE(s.refusedArticles.empty()) << c.what << ": " << s.refusedArticles[0].reason;
      EXPECT_EQ(s.articles.size(), 2u) << c.what;
      continue;
    }
    ASSERT_EQ(s.articles.size(), 1u) << c.what;
    EXPECT_EQ(s.articles[0][1], "8");
    ASSERT_EQ(s.refusedArticles.size(), 1u) << c.what;
    EXPECT_EQ(s.refusedArticles[0].reason.substr(0, c.reason.size()), c.reason) << c.what;
  }
  // The declaration names itself and what else its texts are made of.
  KorComState s = pf.state();
  ASSERT_TRUE(
      importFile(s, pf.write("decl.xml", delivery(command("ADD", "7",
                                                          labels("Kylling") + "<norDeclarationOfContent>" +
                                                              words4000 + "</norDeclarationOfContent>")))));
  ASSERT_EQ(s.refusedArticles.size(), 1u);
  EXPECT_TRUE(
      std::regex_match(s.refusedArticles[0].reason,
                       std::regex("norLabelInfo \\(hylletekst 1\\) \"Kylling\" og norDeclarationOfContent "
                                  "\"ingrediens [^\"]*…\" har til sammen 4005 tegn, vektene tar høyst "
                                  "[0-9]+")))
      << s.refusedArticles[0].reason;
}

// The widths are those of the active scales' interface files as they are
// now: for each field the widest of them. A scale switched off, a file that
// cannot be read or that the converter refuses, or whose fields do not match
// the driver's table lines give no width; with none at all nothing is held
// (the converter fails those tables as before).
TEST(DeliveryImport, WidthsComeFromTheActiveScalesFiles) {
  const std::string plst = installedInterface("PLST.IF");
  const std::string longLabel = "<norLabelInfo><l1>" + std::string(500, 'a') + "</l1></norLabelInfo>";
  const std::string bigPrice = "<tradeItemPrice>12345678.90</tradeItemPrice>";  // 10 characters
  struct Scale {
    bool active;
    std::string plstIf;  // "-": a folder at the name; empty: the installed file
  };
  struct Case {
    const char* what;
    std::vector<Scale> scales;
    bool labelKept, priceKept;
    const char* logged = nullptr;
  };
  const std::string wide =
      withFieldWidth(withFieldWidth(withFieldWidth(plst, "ETIKETT", 600), "PRISINK", 10), "PRISEKS", 10);
  // Without the label's field and the value taken from it: a file the
  // converter takes, of a table other than the driver's.
  std::string twelveFields = plst.substr(0, plst.find("ETIKETT")) + plst.substr(plst.find("cr,"));
  twelveFields.erase(twelveFields.find("PLTE = ETIKETT"), std::string("PLTE = ETIKETT\r\n").size());
  const Case cases[] = {
      {"installed widths", {{true, ""}}, false, false},
      {"one scale widened", {{true, ""}, {true, wide}}, true, true},
      {"the widened scale switched off", {{true, ""}, {false, wide}}, false, false},
      {"the widened scale's file unreadable",
       {{true, ""}, {true, "-"}},
       false,
       false,
       "PLST.IF kan ikke brukes"},
      {"the widened scale's file the converter refuses for another section",
       {{true, ""}, {true, wide + "$TRENN\r\n\"ab\"\r\n"}},
       false,
       false,
       "PLST.IF kan ikke brukes"},
      {"the widened scale's file with twelve fields",
       {{true, ""}, {true, twelveFields}},
       false,
       false,
       "PLST.IF har 12 felt, PLST.TXT har 13"},
      {"no file that can be read", {{true, "-"}}, true, true},
      {"only a scale switched off", {{false, ""}}, true, true},
  };
  for (const Case& c : cases) {
    ProgramFolder pf;
    for (const Scale& sc : c.scales) {
      const fs::path dev = pf.addScale(sc.active, sc.plstIf == "-" ? "" : sc.plstIf);
      if (sc.plstIf == "-") {
        fs::remove(dev / "PLST.IF");
        fs::create_directories(dev / "plst.if");
      }
    }
    KorComState s = pf.state();
    s.AktiverLogging = "1";
    const fs::path f = pf.write("w.xml", delivery(command("ADD", "1", longLabel) +
                                                  command("ADD", "2", bigPrice) + command("ADD", "3")));
    ASSERT_TRUE(importFile(s, f)) << s.importError;
    std::vector<std::string> kept;
    for (std::size_t i = 0; i < s.articles.size(); ++i) kept.push_back(s.articles[i][1]);
    std::vector<std::string> want;
    if (c.labelKept) want.push_back("1");
    if (c.priceKept) want.push_back("2");
    want.push_back("3");
    EXPECT_EQ(kept, want) << c.what;
    if (c.logged) {
      EXPECT_NE(readFile(pf.log()).find(c.logged), std::string::npos) << c.what;
    }
  }
}

// A deletion takes only its PLU: a value it does not use, that cannot be read
// or does not fit its field, never refuses it; it is stored and sent empty,
// and the log says so. A deletion without a PLU a scale can key is refused.
TEST(DeliveryImport, ADeletionTakesOnlyItsPlu) {
  ProgramFolder pf;
  pf.seedLayouts();
  pf.addScale();
  const std::string life = "minimumTradeItemLifespanFromTimeOfProduction";
  using namespace korcom;
  struct Case {
    std::string more;
    Slot slot;
    std::string logged;
  };
  const Case cases[] = {
      {"<norTara>x</norTara>", ArtikkelTara, "norTara \"x\" er ikke et tall"},
      {"<tradeItemPrice>abc</tradeItemPrice>", ArtikkelPrisink, "tradeItemPrice \"abc\" er ikke et tall"},
      {"<tradeItemPrice>1.234</tradeItemPrice>", ArtikkelPrisink,
       "tradeItemPrice \"1.234\" har mer enn 2 desimaler; vektene tar kroner med høyst 2 desimaler"},
      {"<tradeItemPrice>10.00</tradeItemPrice><taxAmount>-2.00</taxAmount>", ArtikkelPriseks,
       "taxAmount \"-2.00\" er under 0"},
      {"<tradeItemPrice>-10.00</tradeItemPrice><taxAmount>-12.00</taxAmount>", ArtikkelPriseks,
       "taxAmount \"-12.00\" er større i beløp enn tradeItemPrice \"-10.00\""},
      {"<" + life + ">1000</" + life + ">", ArtikkelHoldb,
       life + " 1000 ligger utenfor det vektene tar (-99 til 999)"},
      {"<norLabelInfo><l1>" + std::string(400, 'a') + "</l1><l2>Norsk</l2></norLabelInfo>", norLabelText1,
       "norLabelInfo (hylletekst 1) \"" + std::string(40, 'a') + "…\" har 400 tegn, vektene tar høyst 382"},
  };
  for (const Case& c : cases) {
    KorComState s = pf.state();
    s.AktiverLogging = "1";
    const fs::path f =
        pf.write("del.xml", delivery(command("DELETE", "7", c.more + "<shortText>Brød</shortText>")));
    ASSERT_TRUE(importFile(s, f)) << s.importError;
    ASSERT_EQ(s.articles.size(), 1u) << c.more << ": "
                                     << (s.refusedArticles.empty() ? "" : s.refusedArticles[0].reason);
    const ArticleRecord r = s.articles[0];
    EXPECT_EQ(r[ArtikkelStatus], "1");
    EXPECT_EQ(r[ArtikkelPLU], "7");
    EXPECT_EQ(r[c.slot], "") << c.more;
    EXPECT_EQ(r[ArtikkelNavn], "Brød") << "the rest is kept";
    EXPECT_NE(readFile(pf.log()).find(korvell::codepage::utf8ToCp1252(
                  "vare nr. 1 med PLU 7 slettes; " + c.logged + ", verdien lagres og sendes tom")),
              std::string::npos)
        << c.more;
  }
  KorComState s = pf.state();
  ASSERT_TRUE(
      importFile(s, pf.write("del.xml", delivery(command("DELETE", "1234567") + command("DELETE", "")))));
  EXPECT_TRUE(s.articles.empty());
  EXPECT_EQ(s.refusedArticles.size(), 2u);
}

// The first attribute is the command type even when the element declares a
// namespace (libxml2 keeps declarations apart from the attributes).
TEST(DeliveryImport, NamespaceDeclarationIsNoAttribute) {
  ProgramFolder pf;
  const ArticleRecord r = one(
      pf, "<command><documentCommandHeader xmlns:q=\"urn:q\" type=\"DELETE\"/><norPLU>9</norPLU></command>");
  EXPECT_EQ(r[0], "1");
}

TEST(DeliveryImport, LongTextLayout) {
  ProgramFolder pf;
  pf.seedLayouts();
  const std::string name18 = "Kyllingfilet grill";  // 18 characters: limit 200 + 100
  auto layoutFor = [&](std::size_t declLength, const std::string& name, const char* item) {
    const std::string decl(declLength, 'x');
    return one(pf, command("ADD", "1",
                           "<shortText>" + name + "</shortText><norWeightItemType>" + item +
                               "</norWeightItemType><norDeclarationOfContent>" + decl +
                               "</norDeclarationOfContent>"))[2];
  };
  EXPECT_EQ(layoutFor(301, name18, "3"), "4");
  EXPECT_EQ(layoutFor(300, name18, "3"), "3");
  EXPECT_EQ(layoutFor(301, name18, "4"), "4");
  EXPECT_EQ(layoutFor(251, name18 + "x", "15"), "16");  // 19 characters: limit 250
  EXPECT_EQ(layoutFor(250, name18 + "x", "15"), "15");
  // Characters, not bytes: 300 "ø" are 300 characters.
  std::string oe;
  for (int i = 0; i < 300; ++i) oe += "ø";
  EXPECT_EQ(one(pf, command("ADD", "1",
                            "<shortText>" + name18 +
                                "</shortText><norWeightItemType>3</norWeightItemType>"
                                "<norDeclarationOfContent>" +
                                oe + "</norDeclarationOfContent>"))[2],
            "3");

  std::string text = "abcæ";
  std::string layout = "9";
  EXPECT_EQ(korcom::velgLangTekstLayout(text, layout, 3), "10");
  EXPECT_EQ(text, "4");
}

TEST(DeliveryImport, NumberHelpers) {
  EXPECT_EQ(korcom::scaledDecimal("12.50", 2), 1250);
  EXPECT_EQ(korcom::scaledDecimal(" 12,5 ", 2), 1250);
  EXPECT_EQ(korcom::scaledDecimal("0.005", 2), 1);
  EXPECT_EQ(korcom::scaledDecimal("-2.6", 0), -3);
  EXPECT_EQ(korcom::scaledDecimal(".5", 0), 1);
  EXPECT_FALSE(korcom::scaledDecimal("1.2.3", 2));
  EXPECT_FALSE(korcom::scaledDecimal("1e5", 2));
  EXPECT_FALSE(korcom::scaledDecimal("", 2));
  EXPECT_FALSE(korcom::scaledDecimal("9999999999999999", 2));
  for (auto [in, out] : {std::pair{"12.00", "12"},
                         {"2.50", "2.50"},
                         {"1.005", "1.005"},
                         {"100.001", "100.001"},
                         {"", ""},
                         {".00", ""}}) {
    std::string v = in;
    EXPECT_EQ(korcom::fjernDesimaler(v), out) << in;
    EXPECT_EQ(v, out);
  }
}

TEST(DeliveryImport, CommandsInDocumentOrderAndDuplicates) {
  ProgramFolder pf;
  KorComState s = pf.state();
  const fs::path f = pf.write(
      "d.xml",
      "<?xml version=\"1.0\"?><r><command><norPLU>1</norPLU><command><norPLU>2</norPLU></command></command>"
      "<x><!-- <command> --><command><norPLU>1</norPLU></command></x><sh:Identifier "
      "xmlns:sh=\"u\">LATE</sh:Identifier></r>");
  ASSERT_TRUE(importFile(s, f)) << s.importError;
  ASSERT_EQ(s.articleCount, 3);
  EXPECT_EQ(s.articles[0][1], "1");  // the outer command's first norPLU
  EXPECT_EQ(s.articles[1][1], "2");
  EXPECT_EQ(s.articles[2][1], "1");
  EXPECT_EQ(s.documentIdentifier, "LATE");

  const fs::path empty = pf.write("e.xml", "<?xml version=\"1.0\"?><r/>");
  KorComState e = pf.state();
  ASSERT_TRUE(importFile(e, empty));
  EXPECT_EQ(e.articleCount, 0);
  EXPECT_TRUE(e.documentIdentifier.empty());
  EXPECT_NE(readFile(pf.log()).find(" -- Slutt  : Det var 0 vare(r) i XML utlegget  #0\r\n"),
            std::string::npos);
}

// A bad delivery gives a clear, logged error, and the database keeps what it had.
TEST(DeliveryImport, BadInputChangesNothing) {
  ProgramFolder pf;
  {
    KorComState s = pf.state();
    ASSERT_TRUE(
        importFile(s, pf.write("good.xml", delivery(command("ADD", "77", "<shortText>Før</shortText>")))));
    ASSERT_TRUE(korcom::lagreProduktdata_ADO(s));
  }
  const std::string before = readFile(pf.korcom());
  const std::string longText(korcom::kMaxValueLength + 1, 'a');
  struct Bad {
    const char* what;
    std::string bytes;
    const char* errorPart;
  };
  const Bad bad[] = {
      {"not well-formed", delivery(command("ADD", "78")).substr(0, 150), "linje"},
      {"mismatched tag", "<?xml version=\"1.0\"?><r><command><norPLU>1</norPLU></comand></r>", "linje"},
      {"unknown encoding", delivery(command("ADD", "78"), "D", "x-klingon-7"), "encoding"},
      {"over-long value", delivery(command("ADD", "78", "<shortText>" + longText + "</shortText>")),
       "for lang"},
      {"entity bomb",
       "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b "
       "\"&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
       "<r><command><norPLU>&b;</norPLU></command></r>",
       "DOCTYPE"},
      {"undeclared entity", "<?xml version=\"1.0\"?><r><command><norPLU>&x;</norPLU></command></r>", "linje"},
      {"not XML", std::string("\x00\x01\x02 binary", 10), ""},
      {"empty file", "", ""},
  };
  for (const Bad& b : bad) {
    KorComState s = pf.state();
    std::string shown;
    s.showMessage = [&](const std::string& m) { shown = m; };
    const fs::path f = pf.write("bad.xml", b.bytes);
    EXPECT_FALSE(importFile(s, f)) << b.what;
    EXPECT_NE(s.importError.find(b.errorPart), std::string::npos) << b.what << ": " << s.importError;
    EXPECT_FALSE(shown.empty()) << b.what;
    EXPECT_TRUE(s.articles.empty()) << b.what;
    EXPECT_EQ(s.articleCount, 0) << b.what;
    // Nothing to store: the store of an empty article array changes nothing.
    EXPECT_TRUE(korcom::lagreProduktdata_ADO(s));
  }
  KorComState s = pf.state();
  EXPECT_FALSE(importFile(s, pf.temp() / "does-not-exist.xml"));
  EXPECT_EQ(sql(pf.korcom(), "SELECT ArtikkelPLU, ArtikkelNavn, TransferStatus FROM tblArtikkelMaster;"),
            "77|Før|1");
  EXPECT_EQ(readFile(pf.korcom()), before);
  const std::string log = korvell::codepage::cp1252ToUtf8(readFile(pf.log()));
  EXPECT_NE(log.find("Logg   : Kan ikke åpne inndatafilen"), std::string::npos);
  EXPECT_NE(log.find("Logg   : Vareutlegget er avvist, ingen varer er lagret: "), std::string::npos);
}

// The count taken before the walk, wherever a start tag lies against the
// megabyte borders of the file: one lying across a border counts once, and so
// does one that ends a megabyte.
TEST(DeliveryImport, TheCountBeforeTheWalkFindsTagsAcrossReadBorders) {
  ProgramFolder pf;
  constexpr std::size_t kPiece = 1 << 20;
  const std::string head = delivery("").substr(0, delivery("").find("<items>") + 7) + "<!--";
  for (std::size_t before : {kPiece - 8, kPiece - 5, kPiece - 1, kPiece, kPiece - 9}) {
    // A comment fills the file up to where the second command's tag starts.
    const std::string first = command("ADD", "1");
    std::string text = head;
    text += std::string(before - text.size() - first.size() - 3, 'x') + "-->" + first;
    ASSERT_EQ(text.size(), before);
    text += command("ADD", "2") + "</items></delivery>\n";
    const fs::path f = pf.write("border.xml", text);
    KorComState s = pf.state();
    ASSERT_TRUE(korcom::lesXMLKilde(s, f)) << s.importError;
    korcom::lastProduktNoder(s);
    EXPECT_EQ(s.progressMax, 2) << before;
  }
}

// Loading reads the whole file; the walk never goes back to it, so the count
// shown before the walk and the articles it gives come from the same bytes,
// even when the file changes in between. The walk writes each article's log
// lines in their place: after the count, in document order, a refused PLU
// among them.
TEST(DeliveryImport, TheFileIsReadOnceAndEachArticleIsLoggedByTheWalk) {
  ProgramFolder pf;
  KorComState s = pf.state();
  s.AktiverLogging = "1";
  const fs::path f =
      pf.write("once.xml", delivery(command("ADD", "11", "<norNutritionSalt>1.00</norNutritionSalt>") +
                                    command("ADD", "1x") + command("ADD", "") +
                                    "<command><shortText>uten</shortText></command>" +
                                    command("ADD", "1234567") + command("ADD", "0123456") +
                                    command("ADD", "12", "<norNutritionNatrium>2</norNutritionNatrium>") +
                                    command("DELETE", "123456")));
  ASSERT_TRUE(korcom::lesXMLKilde(s, f)) << s.importError;
  EXPECT_EQ(s.articleCount, 8);
  const std::string afterLoading = readFile(pf.log());
  EXPECT_EQ(afterLoading.find("PLU : "), std::string::npos) << "no article is logged before the walk";
  pf.write("once.xml", delivery(command("ADD", "99")));
  korcom::lastProduktNoder(s);
  EXPECT_EQ(s.articleCountCaption, "8");
  EXPECT_EQ(s.progressMax, 8);
  ASSERT_TRUE(korcom::parseXMLTree(s, f)) << s.importError;
  // Articles without a PLU, or with one that is no number or too long for
  // the scales (leading zeros count), are refused alone.
  ASSERT_EQ(s.articles.size(), 3u);
  EXPECT_EQ(s.articles[0][1], "11");
  EXPECT_EQ(s.articles[1][1], "12");
  EXPECT_EQ(s.articles[2][1], "123456");
  EXPECT_EQ(s.progressValue, 8);
  EXPECT_EQ(s.progressMax, 3);
  EXPECT_EQ(s.articleCountCaption, "3");
  std::vector<std::string> refused;
  for (const auto& a : s.refusedArticles)
    refused.push_back(std::to_string(a.number) + " " + a.plu + ": " + a.reason);
  EXPECT_EQ(refused, (std::vector<std::string>{
                         "2 1x: norPLU \"1x\" er ikke et tall", "3 : norPLU mangler", "4 : norPLU mangler",
                         "5 1234567: norPLU \"1234567\" har 7 sifre, vektene tar høyst 6",
                         "6 0123456: norPLU \"0123456\" har 7 sifre, vektene tar høyst 6"}));

  const std::string log = readFile(pf.log());
  std::size_t at = 0;
  for (const char* line :
       {"Slutt  : lesXMLKilde", "Slutt  : lastProduktNorder", "PLU : 11 XML6 Salt er: 1.00 XML Versjon=6",
        "vare nr. 2 med PLU 1x er avvist", "PLU : 12 XML5 Natrium er: 2 XML Versjon=5",
        "Slutt  : parseXMLTree", "Slutt  : Det var 3 vare(r) i XML utlegget"}) {
    const std::size_t next = log.find(line, at);
    ASSERT_NE(next, std::string::npos) << line << " missing or out of order in\n" << log;
    at = next;
  }
}
