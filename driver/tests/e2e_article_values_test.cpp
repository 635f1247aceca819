// Every value of an article over the whole chain: korcom imports a delivery,
// zq_transfer converts its tables with zqascii and sends them with qdcwin to
// two simulated scales. An article with a value no active scale's table can
// take (a text or number longer than the widest interface file's field, a
// price with a further decimal, a tax below 0, an unknown command type) is
// refused alone at the import and named in the answer; the others reach
// both scales. A deletion goes whatever values it brings besides its PLU.
#include <gtest/gtest.h>

#include <regex>

#include "chain_support.h"

namespace {

using namespace testing_korcom;

// The whole chain of chain_support.h, for these tests.
struct ArticleValues : Chain {};

// A declaration of `n` characters, in words.
std::string declaration(std::size_t n) {
  std::string t;
  while (t.size() + 10 < n) t += "ingredien ";
  return t + std::string(n - t.size(), 'x');
}

}  // namespace

// Beside 40 good articles, one with a label text of 400 characters and one
// with a declaration of 4,000: no active scale's table takes them, so the
// import refuses the two alone and the answer names them with their PLU and
// the delivered elements; the 40 reach both scales, PLST and ATST.
TEST_F(ArticleValues, ATextNoScaleTakesRefusesItsArticleAloneAndTheOthersReachBothScales) {
  startScales();
  const fs::path input = delivery(42, 0);
  std::string xml = readFile(input);
  setValue(xml, "1003", "l1", std::string(400, 'L'));
  setValue(xml, "1017", "norDeclarationOfContent", declaration(4000));
  writeFile(input, xml);
  auto want = readDelivery(input);
  want.erase("1003");
  want.erase("1017");
  ASSERT_EQ(want.size(), 40u);

  ASSERT_EQ(korcom(input), 0);
  expectReceived(2, want);
  expectReceived(3, want);
  const std::string ans = readFile(answer());
  const std::map<std::string, std::vector<std::string>> machines = {
      {"VAREUTLEGG", {"PLST Q29002", "PLST Q29002"}},
      {"Vekt 1(" + net + ".2)", {}},
      {"Vekt 2(" + net + ".3)", {}}};
  EXPECT_EQ(answeredMachines(answer()), machines) << ans;
  const std::string label =
      "PLU 1003 er avvist: norLabelInfo (hylletekst 1) &quot;" + std::string(40, 'L') +
      "&#8230;&quot; og norLabelInfo (hylletekst 2) &quot;Norsk&quot; har til sammen 405 "
      "tegn, vektene tar høyst 387";
  EXPECT_NE(ans.find(">" + label + "</product>"), std::string::npos) << ans;
  EXPECT_TRUE(
      std::regex_search(ans, std::regex(">PLU 1017 er avvist: [^<]*norDeclarationOfContent &quot;ingredien "
                                        "[^<]* tegn, vektene tar høyst [0-9]+</product>")))
      << ans;
  const std::string l = korvell::codepage::cp1252ToUtf8(log());
  EXPECT_NE(l.find("vare nr. 4 med PLU 1003 er avvist: norLabelInfo (hylletekst 1) \"LLLL"),
            std::string::npos);
  EXPECT_NE(l.find("vare nr. 18 med PLU 1017 er avvist: norLabelInfo (hylletekst 1)"), std::string::npos);
  // The run went well: the next delivery sends changes only.
  EXPECT_EQ(sqlGlobinst("SELECT ESSdisable FROM tblGlobaleInstillinger;"), "0");
}

// Prices with a further decimal (1.234, 1,299, 99999.999), a tax of -2.00 on
// 10.00 and the command types 7 and 01 are each refused alone, and named;
// 12,50 and 12.500 go to both scales as 1250, and the other articles too.
TEST_F(ArticleValues, PricesTaxesAndCommandTypesTheScalesCannotTakeAreRefusedAlone) {
  startScales();
  const fs::path input = delivery(40, 0);
  std::string xml = readFile(input);
  setValue(xml, "1005", "value", "1.234");
  setValue(xml, "1011", "value", "1,299");
  setValue(xml, "1017", "value", "99999.999");
  setValue(xml, "1023", "value", "10.00");
  setValue(xml, "1023", "taxAmount", "-2.00");
  setValue(xml, "1029", "value", "12,50");
  setValue(xml, "1029", "taxAmount", "2,50");
  setValue(xml, "1031", "value", "12.500");
  setValue(xml, "1031", "taxAmount", "2.500");
  setType(xml, "1035", "7");
  setType(xml, "1037", "01");
  writeFile(input, xml);
  auto want = readDelivery(input);
  for (const char* plu : {"1005", "1011", "1017", "1023", "1035", "1037"}) want.erase(plu);
  for (const char* plu : {"1029", "1031"}) {
    want.at(plu).price = 1250;
    want.at(plu).priceExcl = 1000;
  }
  ASSERT_EQ(want.size(), 34u);

  ASSERT_EQ(korcom(input), 0);
  expectReceived(2, want);
  expectReceived(3, want);
  const std::string ans = readFile(answer());
  std::vector<std::string> refused;
  const std::regex product("<product number=\"PLST\" result=\"Q29002\">([^<]*)</product>");
  for (auto it = std::sregex_iterator(ans.begin(), ans.end(), product); it != std::sregex_iterator(); ++it)
    refused.push_back((*it)[1].str());
  const std::string decimals = " har mer enn 2 desimaler; vektene tar kroner med høyst 2 desimaler";
  const std::string type = " er ingen kjent kommandotype (ADD, CHANGE_BY_REFRESH eller DELETE)";
  EXPECT_EQ(refused,
            (std::vector<std::string>{"PLU 1005 er avvist: tradeItemPrice &quot;1.234&quot;" + decimals,
                                      "PLU 1011 er avvist: tradeItemPrice &quot;1,299&quot;" + decimals,
                                      "PLU 1017 er avvist: tradeItemPrice &quot;99999.999&quot;" + decimals,
                                      "PLU 1023 er avvist: taxAmount &quot;-2.00&quot; er under 0",
                                      "PLU 1035 er avvist: documentCommandHeader &quot;7&quot;" + type,
                                      "PLU 1037 er avvist: documentCommandHeader &quot;01&quot;" + type}))
      << ans;
  EXPECT_EQ(sqlKorCom("SELECT count(*) FROM tblArtikkelMaster WHERE ArtikkelPLU IN ('1035','1037');"), "0");
}

// A deletion with a tare that is no number: the article leaves both scales,
// whether it was stored before (1005) or not (5000); its other values are
// never its refusal.
TEST_F(ArticleValues, ADeletionWithATareThatIsNoNumberLeavesBothScales) {
  startScales();
  ASSERT_EQ(korcom(delivery(40, 0)), 0);

  startScales();
  const fs::path input = delivery(40, 0);
  std::string xml = readFile(input);
  // A second copy of article 1006 as the unknown PLU 5000.
  const auto first = xml.rfind("<command>", xml.find("<norPLU>1006</norPLU>"));
  const auto end = xml.find("</command>", first) + 10;
  std::string unknown = xml.substr(first, end - first);
  setValue(unknown, "1006", "norPLU", "5000");
  xml.insert(end, unknown);
  for (const char* plu : {"1005", "5000"}) {
    setType(xml, plu, "DELETE");
    setValue(xml, plu, "norTara", "x");
  }
  setValue(xml, "5000", "value", "abc");
  writeFile(input, xml);

  ASSERT_EQ(korcom(input), 0);
  for (int scale : {2, 3}) {
    std::map<std::string, std::string> status;
    for (const auto& v : received(scale)["PLST  "].toArray()) {
      const QJsonObject r = v.toObject();
      status[r["PNUM"].toString().toStdString()] = r["STAT"].toString().toStdString();
    }
    EXPECT_EQ(status, (std::map<std::string, std::string>{{"1005", "1"}, {"5000", "1"}})) << scale;
  }
  const std::string ans = readFile(answer());
  EXPECT_EQ(ans.find("result="), std::string::npos) << ans;
  // Deleted once the scales have it.
  EXPECT_EQ(sqlKorCom("SELECT count(*) FROM tblArtikkelMaster WHERE ArtikkelPLU IN ('1005','5000');"), "0");
  const std::string l = korvell::codepage::cp1252ToUtf8(log());
  EXPECT_NE(l.find("med PLU 5000 slettes; norTara \"x\" er ikke et tall, verdien lagres og sendes tom"),
            std::string::npos);
}

// A third label text the store empties leaves the scales: the article goes
// again with its text 8 holding the font code alone, to both scales.
TEST_F(ArticleValues, AThirdLabelTextEmptiedLeavesTheScales) {
  // The text 8 of article 1005 each scale got, or nothing.
  const auto text8 = [&](int scale) -> std::optional<std::string> {
    for (const auto& v : received(scale)["ATST  "].toArray()) {
      if (v.toObject()["TNUM"].toString() == "81005") return v.toObject()["TEXT"].toString().toStdString();
    }
    return std::nullopt;
  };
  for (const std::string third : {"Oppbevares kjølig", ""}) {
    SCOPED_TRACE("third label text \"" + third + "\"");
    startScales();
    const fs::path input = delivery(40, 0);
    std::string xml = readFile(input);
    setValue(xml, "1005", "l3", third);
    writeFile(input, xml);
    ASSERT_EQ(korcom(input), 0);
    const std::string font = sqlGlobinst("SELECT EnhetFontOppbevaringZQ FROM tblGlobaleInstillinger;");
    for (int scale : {2, 3}) {
      EXPECT_EQ(text8(scale), font + third) << scale;
      bool referred = false;
      for (const auto& v : received(scale)["PLST  "].toArray()) {
        if (v.toObject()["PNUM"].toString() == "1005")
          referred = v.toObject()["TREF"].toString().contains("081005");
      }
      EXPECT_TRUE(referred) << scale;
    }
    EXPECT_EQ(answeredMachines(answer()), (std::map<std::string, std::vector<std::string>>{
                                              {"Vekt 1(" + net + ".2)", {}}, {"Vekt 2(" + net + ".3)", {}}}));
  }
}

// A field widened in the interface files of the one active scale (the other
// is switched off, its files as installed): the import takes a label text, a
// declaration and a price that the installed files would not, and that
// scale gets them.
TEST_F(ArticleValues, AFieldWidenedInTheActiveScalesFilesIsTakenForIt) {
  sqlKorCom("UPDATE tblEnheter SET EnhetAktiv=0 WHERE EnhetsNavn='Vekt 1';");
  const fs::path dev = folder() / "ENHET_02";
  writeFile(
      dev / "PLST.IF",
      withFieldWidth(withFieldWidth(withFieldWidth(readFile(dev / "PLST.IF"), "ETIKETT", 600), "PRISINK", 10),
                     "PRISEKS", 10));
  writeFile(dev / "ATST.IF", withFieldWidth(readFile(dev / "ATST.IF"), "TEKST", 2300));
  const fs::path sd = source("tools/zqascii/sim");
  const fs::path plst = root / "PLST-wide.json", atst = root / "ATST-wide.json";
  writeFile(plst, withLength(
                      withLength(withLength(readFile(sd / "PLST.json"), "PLTE", 601), "GPR1", 10, 9999999999),
                      "EXPR", 10, 9999999999));
  writeFile(atst, withLength(readFile(sd / "ATST.json"), "TEXT", 2301));
  startSim(3, plst, atst);
  const fs::path input = delivery(40, 0);
  std::string xml = readFile(input);
  setValue(xml, "1003", "l1", std::string(450, 'L'));
  setValue(xml, "1017", "norDeclarationOfContent", declaration(3500));
  setValue(xml, "1009", "value", "12345678.90");
  writeFile(input, xml);
  const auto want = readDelivery(input);
  ASSERT_EQ(want.at("1009").price, 1234567890);

  ASSERT_EQ(korcom(input), 0);
  expectReceived(3, want);
  std::string declarationText;
  for (const auto& v : received(3)["ATST  "].toArray()) {
    const QJsonObject r = v.toObject();
    const std::string tnum = r["TNUM"].toString().toStdString();
    if (tnum == "11017" || tnum == "21017") declarationText += r["TEXT"].toString().toStdString();
  }
  EXPECT_NE(declarationText.find(declaration(3500).substr(3400)), std::string::npos)
      << "the whole declaration";
  const std::string ans = readFile(answer());
  EXPECT_EQ(ans.find("result="), std::string::npos) << ans;
}

// A field narrowed in one scale's interface files: the import takes the
// article (the other scale's files are as installed), that scale's converter
// leaves its row out alone and the answer names it for that scale; the other
// scale gets every article.
TEST_F(ArticleValues, AFieldNarrowedInOneScalesFilesRefusesTheArticleForThatScaleAlone) {
  const fs::path dev = folder() / "ENHET_02";
  writeFile(dev / "PLST.IF", withFieldWidth(readFile(dev / "PLST.IF"), "ETIKETT", 300));
  writeFile(dev / "ATST.IF", withFieldWidth(readFile(dev / "ATST.IF"), "TEKST", 1000));
  startScales();
  const fs::path input = delivery(40, 0);
  std::string xml = readFile(input);
  setValue(xml, "1003", "l1", std::string(350, 'L'));
  setValue(xml, "1017", "norDeclarationOfContent", declaration(1200));
  writeFile(input, xml);
  const auto want = readDelivery(input);
  auto without = want;
  without.erase("1003");

  ASSERT_EQ(korcom(input), 0);
  expectReceived(2, want);
  expectReceived(3, without);
  const auto machines = answeredMachines(answer());
  EXPECT_EQ(machines.count("VAREUTLEGG"), 0u) << readFile(answer());
  EXPECT_EQ(machines.at("Vekt 1(" + net + ".2)"), std::vector<std::string>{}) << readFile(answer());
  EXPECT_EQ(machines.at("Vekt 2(" + net + ".3)"), (std::vector<std::string>{"PLST Q29002", "ATST Q29002"}))
      << readFile(answer());
}
