// The answer's refusals as the store system's people read them, over the
// whole chain (korcom, zq_transfer, zqascii, qdcwin, two simulated scales):
// every refusal, the import's and a scale's, names the delivered element,
// quotes the delivered value and gives the limit in the delivery's form,
// behind the "PLU n er avvist: " and "PLU n (tekst k) er avvist: " that a
// store system reads; the transfer programs' log names a refused text as
// the answer does.
#include <gtest/gtest.h>

#include <regex>

#include "chain_support.h"

namespace {

using namespace testing_korcom;

using RefusalWords = Chain;

// Beside 36 good articles: a price of -34.50 that the first scale's template
// takes no sign for, a declaration that makes text 1 too long for the first
// scale's text table (800 characters), a price with three decimals and a
// label text of 400 characters, which no scale takes.
TEST_F(RefusalWords, EveryRefusalNamesTheDeliveredElementValueAndLimit) {
  const fs::path narrowText = textLayout(800);
  startScales({{}, narrowText}, {source("tools/zqascii/sim-variants/PLST-signed.json")});

  const fs::path input = delivery(40, 0);
  std::string xml = readFile(input);
  setValue(xml, "1005", "value", "-34.50");
  std::string words;
  for (int i = 0; i < 250; ++i) words += "ord ";
  setValue(xml, "1008", "norDeclarationOfContent", words);
  setValue(xml, "1011", "value", "1.234");
  setValue(xml, "1003", "l1", std::string(400, 'L'));
  writeFile(input, xml);
  ASSERT_EQ(korcom(input), 0);

  const std::string vekt1 = "Vekt 1(" + net + ".2)", ans = readFile(answer());
  const std::map<std::string, std::vector<std::string>> machines = {
      {"VAREUTLEGG", {"PLST Q29002", "PLST Q29002"}},
      {vekt1, {"PLST Q29002", "ATST Q29002"}},
      {"Vekt 2(" + net + ".3)", {}}};
  EXPECT_EQ(answeredMachines(answer()), machines) << ans;

  // The import's: the delivered value quoted as it came, the limit in
  // kroner and in delivered characters (the label field's 399 less the 12
  // of its font codes and line mark).
  EXPECT_EQ(
      productTexts(answer(), "VAREUTLEGG"),
      (std::vector<std::string>{
          "PLU 1003 er avvist: norLabelInfo (hylletekst 1) \"" + std::string(40, 'L') +
              "…\" og norLabelInfo (hylletekst 2) \"Norsk\" har til sammen 405 tegn, vektene tar høyst 387",
          "PLU 1011 er avvist: tradeItemPrice \"1.234\" har mer enn 2 desimaler; vektene tar kroner med "
          "høyst 2 desimaler"}))
      << ans;

  // The scale's: the price in kroner against its range in kroner; the text
  // with its delivered elements, their characters against those that fit
  // in the scale's 800, and the rest of the article gone to the scale.
  const std::vector<std::string> scale = productTexts(answer(), vekt1);
  ASSERT_EQ(scale.size(), 2u) << ans;
  EXPECT_EQ(scale[0],
            "PLU 1005 er avvist: tradeItemPrice -34.50 ligger utenfor det denne vekten tar (0.00 til "
            "9999999.99 kroner)");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(
      scale[1], m,
      std::regex(
          "PLU 1008 \\(tekst 1\\) er avvist: norLabelInfo \\(hylletekst 1\\) \"Gulost\", norLabelInfo "
          "\\(hylletekst 2\\) \"Norsk\", norDeclarationOfContent \"ord ord ord [^\"]*…\" og norContain "
          "\"Kan inneholde spor av: hasseln[^\"]*…\" har til sammen ([0-9]+) tegn, denne vekten "
          "tar høyst ([0-9]+); resten av varen \\(pris og de andre tekstene\\) er sendt til vekten")))
      << scale[1];
  // As many delivered characters too many as the written text has beyond
  // the scale's 800, which the converter's own words in the transfer
  // programs' log give.
  const std::string zqLog = korvell::codepage::cp1252ToUtf8(readFile(folder() / "korcom_ZQ.log"));
  std::smatch w;
  ASSERT_TRUE(std::regex_search(
      zqLog, w,
      std::regex("ATST: PLU 1008 \\(tekst 1\\) er avvist: TEXT: teksten har ([0-9]+) tegn, feltet tar "
                 "høyst 800")))
      << zqLog;
  EXPECT_EQ(std::stoll(m[1].str()) - std::stoll(m[2].str()), std::stoll(w[1].str()) - 800);

  // The article's record and its other texts reached the first scale.
  std::vector<std::string> pnum, tnum;
  for (const auto& v : received(2)["PLST  "].toArray())
    pnum.push_back(v.toObject()["PNUM"].toString().toStdString());
  for (const auto& v : received(2)["ATST  "].toArray())
    tnum.push_back(v.toObject()["TNUM"].toString().toStdString());
  EXPECT_NE(std::find(pnum.begin(), pnum.end(), "1008"), pnum.end());
  EXPECT_NE(std::find(tnum.begin(), tnum.end(), "21008"), tnum.end());
  EXPECT_EQ(std::find(tnum.begin(), tnum.end(), "11008"), tnum.end());

  // The transfer programs' log names the text as the answer does (above).
  EXPECT_NE(zqLog.find("PLST: PLU 1005 er avvist: "), std::string::npos) << zqLog;
  EXPECT_EQ(zqLog.find("Tekst 11008"), std::string::npos) << zqLog;
}

// A tare beyond what the two bytes of the first scale's tare field hold (its
// template gives the field no range, and the tare's digits fit): that scale
// leaves the article's record out, and the answer names the delivered tare.
TEST_F(RefusalWords, ATareTheScalesFieldCannotHoldIsNamed) {
  const fs::path plst = root / "PLST-short-tare.json";
  std::string layout = readFile(source("tools/zqascii/sim/PLST.json"));
  const std::string tare = R"({"sym": "TARA", "len": 6, "min": 0, "max": 999999, "typ": 6,)";
  ASSERT_NE(layout.find(tare), std::string::npos);
  layout.replace(layout.find(tare), tare.size(),
                 R"({"sym": "TARA", "len": 6, "min": 0, "max": 0, "typ": 8,)");
  writeFile(plst, layout);
  startScales({plst});
  const fs::path input = delivery(40, 0);
  std::string xml = readFile(input);
  setValue(xml, "1005", "norTara", "70000");
  writeFile(input, xml);
  ASSERT_EQ(korcom(input), 0);

  EXPECT_EQ(productTexts(answer(), "Vekt 1("),
            (std::vector<std::string>{"PLU 1005 er avvist: norTara 70000 er for stor for denne vekten"}))
      << readFile(answer());
  EXPECT_EQ(productTexts(answer(), "Vekt 2("), std::vector<std::string>{}) << readFile(answer());
  const std::string zqLog = korvell::codepage::cp1252ToUtf8(readFile(folder() / "korcom_ZQ.log"));
  EXPECT_NE(zqLog.find("PLST: PLU 1005 er avvist: TARA: 070000 får ikke plass i feltet"), std::string::npos)
      << zqLog;
}

// A declaration too long for text 1 is divided, its words beyond the first
// 1400 characters going into text 2. A scale whose text field takes 800
// refuses text 1 of such an article all the same, and the limit its refusal
// states counts the part in text 2 with the rest: an article with as many
// counted characters as it states reaches that scale, one with one more is
// refused with the same limit.
TEST_F(RefusalWords, TheLimitADividedDeclarationsRefusalStatesIsTheScalesOwn) {
  startScales({{}, textLayout(800)});
  const fs::path input = delivery(40, 0);
  std::string xml = readFile(input);
  // 800 less what the codes of texts 1 and 2 take. Without an allergen
  // text, the counted characters are the label texts' and the declaration's.
  constexpr std::size_t kLimit = 763;
  const auto article = [&](const std::string& plu, const std::string& declaration) {
    setValue(xml, plu, "l1", "Ost");
    setValue(xml, plu, "l2", "Norsk");
    setValue(xml, plu, "norContain", "");
    setValue(xml, plu, "norDeclarationOfContent", declaration);
  };
  const std::size_t besideDeclaration = 3 + 5;
  std::string words = "ord";
  for (int i = 0; i < 499; ++i) words += " ord";
  article("1005", words);
  article("1006", std::string(kLimit - besideDeclaration, 'd'));
  article("1007", std::string(kLimit + 1 - besideDeclaration, 'd'));
  writeFile(input, xml);
  ASSERT_EQ(korcom(input), 0);

  const auto refused = [&](const std::string& plu, const std::string& declaration) {
    return "PLU " + plu +
           " (tekst 1) er avvist: norLabelInfo (hylletekst 1) \"Ost\", norLabelInfo (hylletekst 2) "
           "\"Norsk\" og norDeclarationOfContent \"" +
           declaration.substr(0, 40) + "…\" har til sammen " +
           std::to_string(besideDeclaration + declaration.size()) + " tegn, denne vekten tar høyst " +
           std::to_string(kLimit) + "; resten av varen (pris og de andre tekstene) er sendt til vekten";
  };
  EXPECT_EQ(productTexts(answer(), "Vekt 1("),
            (std::vector<std::string>{refused("1005", words),
                                      refused("1007", std::string(kLimit + 1 - besideDeclaration, 'd'))}))
      << readFile(answer());
  std::vector<std::string> tnum;
  for (const auto& v : received(2)["ATST  "].toArray())
    tnum.push_back(v.toObject()["TNUM"].toString().toStdString());
  const auto got = [&](const std::string& t) { return std::find(tnum.begin(), tnum.end(), t) != tnum.end(); };
  EXPECT_TRUE(got("21005")) << "the declaration's part in text 2";
  EXPECT_TRUE(got("11006"));
  EXPECT_FALSE(got("11005"));
  EXPECT_FALSE(got("11007"));
}

}  // namespace
