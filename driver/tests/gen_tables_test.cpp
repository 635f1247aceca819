// Table generation: the PLST, ATST and labeller records and the XML output of
// one article, against the worked examples, and the faults that a delivered
// text must not cause (a record split by a line break, a lost declaration
// tail, malformed XML).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "codepage.h"
#include "generation.h"
#include "helpers.h"
#include "import.h"
#include "run_xml.h"
#include "tablefiles.h"

namespace {

using namespace korcom;
using testing_korcom::readFile;

struct GenFixture : ::testing::Test {
  DriverState d;
  void SetUp() override {
    d.builders = std::make_unique<OutputBuilders>();
    d.ini.outputtype = "txt";
    d.core.AktiverLogging = "0";
  }
  // The article of the PLST worked example.
  static Article plstExample() {
    Article a{};
    a[ArtikkelStatus] = "0";
    a[ArtikkelPLU] = "123";
    a[ArtikkelPrisink] = "8990";
    a[ArtikkelPriseks] = "7192";
    a[ArtikkelTara] = "5";
    a[ArtikkelHoldb] = "12";
    a[ArtikkelVekttype] = "0";
    a[ArtikkelOppr] = "1";
    a[ArtikkelOpprLayout] = "2";
    a[ArtikkelTrykk] = "3";
    a[ArtikkelTrykkTekst] = "14";
    a[ArtikkelOkologi] = "50";
    a[ArtikkelDebio] = "0";
    a[ArtikkelNokkelhull] = "2";
    a[ArtikkelGenmod] = "4";
    a[norLabelText1] = "Kyllingfilet";
    a[norLabelText2] = "Norsk";
    a[ArtikkelNavn] = "Kyllingfilet";
    a[ArtikkelDeklarasjon] = "Kylling";
    return a;
  }
  // The article of the ATST and labeller worked examples.
  static Article atstExample() {
    Article a{};
    a[ArtikkelStatus] = "0";
    a[ArtikkelPLU] = "123";
    a[ArtikkelDeklarasjon] = "Svinekjøtt, salt";
    a[ArtikkelEnergyInKCal] = "1000";  // the kJ value
    a[ArtikkelEnergyInKJoule] = "240";
    a[ArtikkelFett] = "15";
    a[ArtikkelSaturatedFattyAcid] = "5";
    a[ArtikkelKarbo] = "1";
    a[ArtikkelSugar] = "1";
    a[ArtikkelProt] = "20";
    a[ArtikkelNatrium] = "2";
    a[ArtikkelOkologi] = "0";
    a[ArtikkelVekttype] = "0";
    a[ArtikkelTrykkTekst] = "3";
    a[ArtikkelDatoTekstPV] = "1";
    a[ArtikkelHoldb] = "10";
    a[ArtikkelPrisink] = "1250";
    a[ArtikkelVektTypePV] = "KG";
    return a;
  }
};

TEST_F(GenFixture, PlstRecordOfTheWorkedExampleAndItsPaddings) {
  d.core.globals.EnhetFontArtikkelZQ = "^02;";
  d.core.globals.EnhetMaxTegnEtikett = 200;
  EXPECT_EQ(
      plstRecord(d, plstExample()),
      "0¤0123¤008990¤007192¤000005¤012¤0¤1¤2¤000003¤"
      "001123000014003123004123005123006123007123008123009123010123¤024¤^02;Kyllingfilet<LF>^04;Norsk\r\n");

  struct Case {
    std::string plu, okologi, field2, refs;
  } cases[] = {
      {"7", "0", "0007", "000017000014000037000047000057000067000077000087000000000107"},
      {"12345", "", "12345", "1123450000143123454123455123456123457123458123459123451012345"},
      {"7", "25", "0007", "000017000014000037000047000057000067000077000087000097000107"},
  };
  for (const Case& c : cases) {
    Article a = plstExample();
    a[ArtikkelPLU] = c.plu;
    a[ArtikkelOkologi] = c.okologi;
    a[ArtikkelDebio] = a[ArtikkelNokkelhull] = a[ArtikkelGenmod] = a[ArtikkelTara] = "";
    const std::string r = plstRecord(d, a);
    EXPECT_NE(r.find("¤" + c.field2 + "¤"), std::string::npos) << r;
    EXPECT_NE(r.find("¤" + c.refs + "¤000¤"), std::string::npos) << r;
    EXPECT_NE(r.find("¤000000¤012¤"), std::string::npos) << "empty tare";
  }
}

TEST_F(GenFixture, LongDeclarationGetsTheContinuationAndTheFirstArticleKeepsTheSettingsFont) {
  d.core.globals.EnhetFontArtikkelZQ = "^02;";
  d.core.globals.EnhetFontDeklarasjonZQ = "^09;";
  d.core.globals.EnhetMaxTegnEtikett = 0;  // limit 100 for a short name
  d.core.nesteetiketttxt = "Forts.";
  Article a = plstExample();
  a[ArtikkelDeklarasjon] = std::string(100, 'x');
  EXPECT_TRUE(plstRecord(d, a).ends_with("Norsk\r\n"));
  a[ArtikkelDeklarasjon] += "y";
  d.core.exportArticles = {a, a};
  genererData(d);
  const std::string plst = d.builders->byggerVarer.GetContent();
  const auto first = plst.find("\r\n");
  EXPECT_TRUE(plst.substr(0, first).ends_with("Norsk<LF><LF>^Ac;^09;Forts.")) << plst;
  EXPECT_TRUE(plst.substr(first + 2).ends_with("Norsk<LF><LF>^Ac;^04;Forts.\r\n")) << plst;
}

// A name over 36 characters: the generation takes the limit the import
// took for that article, not whatever the last imported article left behind.
TEST_F(GenFixture, DeclarationLimitOfALongNameIsTheImportsOwn) {
  d.core.globals.EnhetMaxTegnEtikett = 200;
  for (const std::string& name : {std::string(18, 'n'), std::string(36, 'n'), std::string(40, 'n')}) {
    Article a = plstExample();
    a[ArtikkelNavn] = name;
    for (int leftOver : {0, 300}) {
      d.core.declarationLengthLimit = leftOver;
      EXPECT_EQ(declarationLimit(d, a), korcom::declarationLengthLimit(200, name)) << name.size();
    }
  }
  EXPECT_EQ(korcom::declarationLengthLimit(200, std::string(40, 'n')), 250);
}

// Text 8 is written whenever the article record refers to it: without a
// third label text it holds the font code alone, so that a scale drops the
// one it held.
TEST_F(GenFixture, AtstRecordsOfTheWorkedExample) {
  d.core.globals.EnhetFontArtikkelZQ = "^01;";
  d.core.globals.EnhetFontOppbevaringZQ = "^02;";
  Article a = atstExample();
  lagDeklarasjonTekst(d, a);
  const std::string expected =
      "0¤001123¤^01;<LF>^05;^04;^Al;Svinekjøtt, salt<LF> \r\n"
      "0¤002123¤^04;\r\n"
      "0¤003123¤^04;\r\n"
      "0¤004123¤^02;Energi:<LF>Fett:<LF>Hvorav mettede<LF>- fettsyrer:<LF>\r\n"
      "0¤005123¤^Ar;^02;(1000 kJ /240 kcal)^Ar;<LF>15 g^Ar;<LF><LF>5 g^Ar;<LF>\r\n"
      "0¤006123¤^02;Karbohydrater:<LF>Hvorav sukkerarter:<LF>Protein:<LF>Salt:<LF>\r\n"
      "0¤007123¤^Ar;^02;1 g^Ar;<LF>1 g^Ar;<LF>20 g^Ar;<LF>2 g^Ar;<LF>\r\n"
      "0¤008123¤^02;\r\n"
      "0¤009123¤^01;0\r\n"
      "0¤010123¤^02;Næringsinnhold pr.100 gram\r\n";
  EXPECT_EQ(d.builders->byggerAtst.GetContent(), expected);
}

// A deletion goes with its status and keys alone: its PLST line and every
// text number the article gives (8 and 9 included), every other field empty,
// so that no value the deletion does not use can refuse it at a scale.
TEST_F(GenFixture, ADeletionGoesWithItsKeysAlone) {
  d.core.globals.EnhetFontArtikkelZQ = "^01;";
  d.core.globals.EnhetFontOppbevaringZQ = "^02;";
  Article a = plstExample();
  a[ArtikkelStatus] = "1";
  a[ArtikkelPrisink] = "-3450";
  a[norLabelText3] = "Oppbevares kjølig";
  d.core.exportArticles = {a};
  genererData(d);
  EXPECT_EQ(d.builders->byggerVarer.GetContent(), "1¤0123¤¤¤¤¤¤¤¤¤¤¤\r\n");
  std::string atst;
  for (const char* n :
       {"001123", "002123", "003123", "004123", "005123", "006123", "007123", "008123", "009123", "010123"}) {
    atst += std::string("1¤") + n + "¤\r\n";
  }
  EXPECT_EQ(d.builders->byggerAtst.GetContent(), atst);
  EXPECT_EQ(deletionLine("1¤5¤x"), "1¤5¤");
  EXPECT_EQ(deletionLine("1¤5"), "1¤5");
}

TEST_F(GenFixture, DeclarationBeyondTwoPartsIsKeptAndLineBreaksNeverSplitARecord) {
  Article a = atstExample();
  // Three parts' worth of words: nothing may be lost.
  std::string decl;
  for (int i = 0; i < 700; ++i) decl += "ord" + std::to_string(i) + " ";
  decl += "SLUTT";
  a[ArtikkelDeklarasjon] = decl;
  a[ArtikkelAllerg] = "^b+Kan inneholde spor av:^b- nøtter\r\nog mandler";
  a[norLabelText3] = "Oppbevares\nkjølig";
  lagDeklarasjonTekst(d, a);
  const std::string atst = d.builders->byggerAtst.GetContent();
  EXPECT_NE(atst.find("ord0 "), std::string::npos);
  EXPECT_NE(atst.find("ord699 "), std::string::npos);
  EXPECT_NE(atst.find("SLUTT"), std::string::npos);
  // Every record has exactly three fields.
  std::size_t start = 0, records = 0;
  for (std::size_t end = atst.find("\r\n"); end != std::string::npos; end = atst.find("\r\n", start)) {
    const std::string rec = atst.substr(start, end - start);
    std::size_t seps = 0;
    for (std::size_t p = rec.find("¤"); p != std::string::npos; p = rec.find("¤", p + 1)) ++seps;
    EXPECT_EQ(seps, 2u) << rec.substr(0, 80);
    EXPECT_EQ(rec.find_first_of("\r\n"), std::string::npos);
    start = end + 2;
    ++records;
  }
  EXPECT_EQ(start, atst.size());
  EXPECT_EQ(records, 10u);
  EXPECT_NE(atst.find("^Al;<LF><LF>^b+Kan inneholde spor av:^b- nøtter<LF>^Al;<LF>^Al;og mandler"),
            std::string::npos);
}

// The dump of an article in the driver's log keeps a line for each value:
// a line break or control character in a delivered text is shown, never
// written, so the dump has the lines of an article without them.
TEST_F(GenFixture, AnArticlesDumpHasItsLinesWhateverItsTexts) {
  korvell::test::TempDir folder("korcom_dump.");
  d.core.programFolder = folder.path();
  d.core.AktiverLogging = "1";
  const auto dump = [&](Article a) {
    // Emptied in place: the writer keeps the log open for the run.
    testing_korcom::writeFile(folder.path() / "korcom_always.log", "");
    d.builders = std::make_unique<OutputBuilders>();
    lagTekstTabellRad(d, a);
    return korvell::codepage::cp1252ToUtf8(readFile(folder.path() / "korcom_always.log"));
  };
  const auto lineCount = [](const std::string& t) { return std::count(t.begin(), t.end(), '\n'); };
  Article a = atstExample();
  const std::string plain = dump(a);
  a[norLabelText1] = "kylling\r\nfilet";
  a[ArtikkelDeklarasjon] = "salt\nsukker";
  a[ArtikkelAllerg] = "spor\rav";
  a[ArtikkelNorPrepare] = "steik\x1B[2J";
  a[nameOfManufacturer] = "Gård\r\n\r\n";
  const std::string broken = dump(a);
  EXPECT_EQ(lineCount(broken), lineCount(plain)) << broken;
  EXPECT_EQ(std::count(broken.begin(), broken.end(), '\r'), lineCount(plain)) << "a CR of its own";
  for (const char* shown : {"\r\nHYLLETEKST 1 = KYLLING<LF>FILET\r\n", "\r\nDEKLARASJON = salt<LF>sukker\r\n",
                            "\r\nALLERGENER = spor<LF>av\r\n", "\r\nPREPARE: steik<ESC>[2J\r\n",
                            "\r\nLEVERANDØR NAVN = Gård<LF><LF>\r\n"})
    EXPECT_NE(broken.find(shown), std::string::npos) << shown << broken;
}

TEST_F(GenFixture, LabellerRowsOfTheWorkedExample) {
  d.ini.pvCountry = "21";
  d.ini.pvTextFelt1 = "100";
  d.ini.pvCodeStrukturFelt1 = "20";
  d.ini.pvCodeSubstring1 = "8085";
  d.core.globals.EnhetFontArtikkelPV = "^2;";
  d.core.globals.EnhetFontDeklarasjonPV = "^4;";
  d.core.globals.EnhetFontOppbevaringPV = "^6;";
  Article a = atstExample();
  lagPvRad(d, a);
  lagEtikettTekst(d, a);
  EXPECT_EQ(
      d.builders->byggerPvData.GetContent(),
      "0|123|0|21|0|1123|3|3123|4123|5123|6123||-1|100|21|1|9|10|0|21|1250|KG|-3|20|20|8085|0|15123|16123|-1|"
      "18123\r\n");
  EXPECT_EQ(d.builders->byggerPvEtikett.GetContent(),
            "1|1123|^Ac;^2;^Ac;@0A^Ac;@0A^4;^Ac;Svinekjøtt, salt@0A^4;\r\n"
            "1|3123|^6;(1000 kJ/240 kcal)\r\n"
            "1|5123|^6;20\r\n"
            "1|6123|^6;1\r\n"
            "1|15123|^6;1\r\n"
            "1|4123|^6;15\r\n"
            "1|16123|^6;5\r\n"
            "1|18123|^6;2\r\n");
  // A separator in a setting cannot shift the fields.
  d.builders = std::make_unique<OutputBuilders>();
  d.ini.pvCountry = "2|1";
  lagPvRad(d, Article{});
  const std::string row = d.builders->byggerPvData.GetContent();
  EXPECT_EQ(std::count(row.begin(), row.end(), '|'), 30) << row;
}

TEST_F(GenFixture, XmlOutputIsWellFormedWhateverTheTexts) {
  d.ini.outputtype = "xml";
  d.core.programFolder = fs::temp_directory_path() / ("gen_xml_" + std::to_string(::getpid()));
  fs::create_directories(d.core.programFolder);
  d.ini.outputdst = (d.core.programFolder / "PLST").string();
  Article a{};
  a[ArtikkelStatus] = "0";
  a[ArtikkelPLU] = "123";
  a[ArtikkelNavn] = "Pølse & brød";
  a[ArtikkelDeklarasjon] = "Svinekjøtt, salt";
  Article b = a;
  b[ArtikkelPLU] = "123456";
  b[ArtikkelNavn] = "Kaffe <Premium> 5€ &amp;";
  b[ArtikkelAllerg] = "^b+Kan inneholde spor av:^b- nøtter & mandler";
  d.core.exportArticles = {a, b};
  genererData(d);
  const std::string content = d.builders->byggerVarer.GetContent();
  EXPECT_NE(content.find("<VARE>\r\n<WALO>0</WALO>\r\n<PNUM>123</PNUM>\r\n<PLTE>Pølse &amp; brød</PLTE>\r\n"
                         "<DECLERATION>Svinekjøtt, salt</DECLERATION>\r\n<ALLERGENER></ALLERGENER>\r\n"),
            std::string::npos);
  EXPECT_NE(content.find("<ALT2>2123</ALT2>\r\n<ALT3></ALT3>\r\n<ALT4></ALT4>\r\n"
                         "<TFZU>005123006123007123008123</TFZU>"),
            std::string::npos);
  EXPECT_NE(content.find("<TFZU>5123456612345671234568123456</TFZU>"), std::string::npos);
  EXPECT_NE(content.find("<ALT2>2123456</ALT2>"), std::string::npos);
  lagreData(d);
  const fs::path file = d.core.programFolder / "PLST.XML";
  ASSERT_TRUE(fs::exists(file));
  const std::string bytes = readFile(file);
  EXPECT_TRUE(bytes.starts_with("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<Korvell_xmlfile>\r\n"));
  EXPECT_NE(bytes.find("P\xF8lse &amp; br\xF8"
                       "d"),
            std::string::npos)
      << "Latin-1 bytes";
  EXPECT_TRUE(testing_korcom::wellFormedXml(file));
  fs::remove_all(d.core.programFolder);
}

TEST_F(GenFixture, OtherOutputTypeBuildsNothing) {
  d.core.exportArticles = {atstExample()};
  for (const char* t : {"XML", "Txt", ""}) {
    d.builders = std::make_unique<OutputBuilders>();
    d.ini.outputtype = t;
    genererData(d);
    EXPECT_EQ(d.builders->byggerVarer.GetContent(), "");
    EXPECT_EQ(d.builders->byggerAtst.GetContent(), "");
  }
}

TEST(Helpers, FyllNullerAndTableSafe) {
  EXPECT_EQ(fyllNuller("7", 4), "0007");
  EXPECT_EQ(fyllNuller("12345", 4), "12345");
  EXPECT_EQ(fyllNuller("", 3), "000");
  EXPECT_EQ(fyllNuller("-3450", 6), "-03450");
  EXPECT_EQ(fyllNuller("-43720", 6), "-43720");
  EXPECT_EQ(fyllNuller("-5", 3), "-05");
  EXPECT_EQ(fyllNuller("-100000", 6), "-100000");
  EXPECT_EQ(tableSafe("a\r\nb¤c\nd", "¤"), "a<LF>b c<LF>d");
}

TEST(Helpers, ReplaceAll) {
  struct Case {
    std::string text, from, to;
    bool ignoreCase;
    std::string want;
  } cases[] = {
      {"ingen treff her", "<LF>", "x", false, "ingen treff her"},
      {"", "a", "b", false, ""},
      {"abc", "", "x", false, "abc"},
      {"ab", "abc", "x", false, "ab"},  // longer than the text
      {"\nstart", "\n", "<LF>", false, "<LF>start"},
      {"slutt\n", "\n", "<LF>", false, "slutt<LF>"},
      {"\n\n", "\n", "<LF>", false, "<LF><LF>"},
      {"aaa", "aa", "b", false, "ba"},  // left to right, no overlap
      {"a", "a", "aa", false, "aa"},    // the replacement is not searched again
      {"0¤1¤2", "¤", " ", false, "0 1 2"},
      {"<B>fet</b> <b>", "<b>", "^b+", true, "^b+fet</b> ^b+"},
      {"<B>fet</B>", "<b>", "^b+", false, "<B>fet</B>"},
      {"x<lf>y<LF>", "<LF>", "", true, "xy"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(replaceAll(c.text, c.from, c.to, c.ignoreCase), c.want) << c.text << " / " << c.from;

  // Every text of up to six characters of a small alphabet, against a plain
  // walk that tries the pattern at each place.
  auto plain = [](const std::string& text, const std::string& from, const std::string& to, bool ignoreCase) {
    auto low = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
      bool match = i + from.size() <= text.size();
      for (std::size_t k = 0; match && k < from.size(); ++k)
        match = ignoreCase ? low(text[i + k]) == low(from[k]) : text[i + k] == from[k];
      if (match) {
        out += to;
        i += from.size();
      } else {
        out += text[i++];
      }
    }
    return out;
  };
  const std::string alphabet = "aAb<>";
  std::vector<std::string> texts = {""};
  for (std::size_t from = 0, length = 1; length <= 6; ++length) {
    const std::size_t end = texts.size();
    for (std::size_t k = from; k < end; ++k)
      for (char c : alphabet) texts.push_back(texts[k] + c);
    from = end;
  }
  for (const std::string& text : texts) {
    for (const char* from : {"a", "aA", "<b>", "ab", "aaa"}) {
      for (const bool ignoreCase : {false, true})
        ASSERT_EQ(replaceAll(text, from, "_", ignoreCase), plain(text, from, "_", ignoreCase))
            << text << " / " << from << " / " << ignoreCase;
    }
  }
}

}  // namespace

namespace {

// The fields of a written table line (its CR LF taken off), each as long as
// it is in Windows-1252.
std::vector<std::size_t> writtenFieldLengths(std::string line) {
  EXPECT_TRUE(line.ends_with("\r\n")) << line;
  line.resize(line.size() - 2);
  std::vector<std::size_t> out;
  for (std::size_t start = 0;;) {
    const std::size_t sep = line.find(kTableSeparator, start);
    out.push_back(korvell::codepage::utf8ToCp1252(line.substr(start, sep - start)).size());
    if (sep == std::string::npos) return out;
    start = sep + kTableSeparator.size();
  }
}

std::vector<std::size_t> measured(const TableLine& line) {
  return {line.fieldLengths().begin(), line.fieldLengths().end()};
}

}  // namespace

// The import holds an article to the scales' widths by measuring the pieces
// of its lines, without writing them; the generation writes the same pieces.
// Each field measured is as long as the field written, in Windows-1252,
// whatever the values: line breaks of every kind, the separator, characters
// outside the code page and beyond 16 bits, bold marks in any letter case,
// a declaration divided into texts 1 and 2 at any word, settings fonts with
// line breaks, numbers with a sign or too long for their zeros.
TEST_F(GenFixture, AFieldMeasuredIsAsLongAsTheFieldWritten) {
  std::string words;
  for (int i = 0; i < 300; ++i) words += (i % 7 ? "ord " : "</B>fet<b> ");
  struct Case {
    const char* what;
    std::vector<std::pair<Slot, std::string>> values;
    std::string articleFont = "^01;", declarationFont = "^09;", continuation = "Forts.";
  };
  const Case cases[] = {
      {"the worked examples", {}},
      {"line breaks of every kind",
       {{norLabelText1, "a\r\nb\rc\nd\r\r\ne"},
        {norLabelText2, "\n"},
        {norLabelText3, "x\r\n"},
        {ArtikkelDeklarasjon, "\r\nkylling\n\rsalt"},
        {ArtikkelAllerg, "spor\r"},
        {ArtikkelNorPrepare, "\r\r"},
        {ArtikkelNorServe, "s\nt"},
        {ArtikkelNorFree, "\n\n"}}},
      {"separators, the euro sign and characters outside the code page",
       {{norLabelText1, "¤€✓😀"},
        {ArtikkelDeklarasjon, "¤ € ✓ 😀 ¤¤"},
        {ArtikkelTrykkTekst, "¤"},
        {ArtikkelOkologi, "😀"},
        {ArtikkelFett, "€"}}},
      {"numbers with a sign, too long or of several bytes",
       {{ArtikkelPrisink, "-5"},
        {ArtikkelTara, "é"},
        {ArtikkelHoldb, "12345"},
        {ArtikkelPLU, "1234567"},
        {ArtikkelStatus, ""},
        {ArtikkelDebio, "é¤"}}},
      {"bold marks", {{ArtikkelDeklarasjon, "<B>a</b> <</B>b</b</b>> </b"}, {ArtikkelAllerg, "x</B>"}}},
      {"a declaration divided, with marks and breaks", {{ArtikkelDeklarasjon, words + "\r\nslutt"}}},
      {"a declaration of one word", {{ArtikkelDeklarasjon, std::string(3000, 'x')}}},
      {"a declaration ending in a blank", {{ArtikkelDeklarasjon, words.substr(0, 1500)}}},
      {"a declaration of characters beyond 16 bits",
       {{ArtikkelDeklarasjon,
         [] {
           std::string t;
           for (int i = 0; i < 400; ++i) t += "😀😀 ";
           return t;
         }()}}},
      {"no nutrition, no texts",
       {{ArtikkelEnergyInKCal, "0"},
        {ArtikkelEnergyInKJoule, "0"},
        {ArtikkelProt, "0"},
        {ArtikkelKarbo, "0"},
        {ArtikkelFett, "0"},
        {ArtikkelOkologi, ""}}},
      {"fonts and continuation with line breaks",
       {{ArtikkelDeklarasjon, std::string(400, 'd')}},
       "^01;\r",
       "\n^09;\r\n",
       "Forts.\r\n¤"},
  };
  for (const Case& c : cases) {
    for (const char* keyhole : {"0", "2"}) {
      for (const char* version : {"5", "6"}) {
        SCOPED_TRACE(std::string(c.what) + ", keyhole " + keyhole + ", version " + version);
        GlobalSettings g;
        g.EnhetFontArtikkelZQ = c.articleFont;
        g.EnhetFontOppbevaringZQ = "^02;";
        g.EnhetFontDeklarasjonZQ = c.declarationFont;
        g.EnhetMaxTegnEtikett = 100;
        Article a = plstExample();
        for (Slot k : {ArtikkelEnergyInKCal, ArtikkelEnergyInKJoule, ArtikkelFett, ArtikkelSaturatedFattyAcid,
                       ArtikkelKarbo, ArtikkelSugar, ArtikkelProt, ArtikkelNatrium, ArtikkelFibres})
          a[k] = atstExample()[k];
        a[ArtikkelNokkelhull] = keyhole;
        for (const auto& [slot, value] : c.values) a[slot] = value;

        for (std::string_view font : {std::string_view(g.EnhetFontDeklarasjonZQ), kTextDeclarationFont}) {
          std::string written;
          TableLine writing(written), measuring;
          plstLine(writing, {g, font, c.continuation, a});
          plstLine(measuring, {g, font, c.continuation, a});
          EXPECT_EQ(measured(measuring), writtenFieldLengths(written)) << written;
        }
        for (const AtstText& t : atstTexts(g, version, a)) {
          TableLine measuring;
          atstLine(measuring, a, t);
          const std::string written = atstRecord(a, t);
          EXPECT_EQ(measured(measuring), writtenFieldLengths(written)) << t.k << ": " << written;
        }
      }
    }
  }
}
