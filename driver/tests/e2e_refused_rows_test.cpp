// The whole chain when one scale's converter leaves records out of a table
// it sends: the driver names each by its article's PLU (and a text by its
// index among the article's texts), keeps the article due without turning
// ESS off, and sends it again to every scale until one run brings it to all.
#include <gtest/gtest.h>

#include "chain_support.h"

namespace {

using namespace testing_korcom;

// The values of `field` of the records of `table` a simulated scale got.
std::vector<std::string> receivedValues(const QJsonObject& got, const char* table, const char* field) {
  std::vector<std::string> out;
  for (const auto& v : got[table].toArray()) out.push_back(v.toObject()[field].toString().toStdString());
  return out;
}

bool holds(const std::vector<std::string>& values, const std::string& v) {
  return std::find(values.begin(), values.end(), v) != values.end();
}

// The delivery file without the command of the article `plu`.
void removeCommand(const fs::path& input, const std::string& plu) {
  std::string xml = readFile(input);
  const auto at = xml.find("<norPLU>" + plu + "</norPLU>");
  ASSERT_NE(at, std::string::npos) << plu;
  const auto from = xml.rfind("<command>", at);
  const std::string close = "</command>";
  xml.erase(from, xml.find(close, at) + close.size() - from);
  writeFile(input, xml);
}

struct RefusedRows : Chain {
  // A run in which nothing was due: no scale was reached, and the answer
  // names no article and no scale.
  void expectNothingSent() {
    EXPECT_TRUE(received(2).isEmpty()) << readFile(root / "received2.json");
    EXPECT_TRUE(received(3).isEmpty()) << readFile(root / "received3.json");
    const std::map<std::string, std::vector<std::string>> machines = {{"ESSMELDING", {"ESS 0"}}};
    EXPECT_EQ(answeredMachines(answer()), machines) << readFile(answer());
  }
};

// An article priced below zero, to a scale whose template takes no sign and
// to one whose does. Each run names it for the first scale and keeps it due,
// ESS on: the same delivery again sends it alone to both scales and names it
// again; made a deletion, which goes with its key alone, it leaves both
// scales and the table, and a delivery without it sends nothing and names
// nothing; added again at a price both take, it reaches both.
TEST_F(RefusedRows, ARefusedArticleGoesAgainUntilEveryScaleHasIt) {
  const std::string vekt1 = "Vekt 1(" + net + ".2)", vekt2 = "Vekt 2(" + net + ".3)";
  const std::string named =
      "PLU 1005 er avvist: tradeItemPrice -34.50 ligger utenfor det denne vekten tar (0.00 til 9999999.99 "
      "kroner)";
  const auto mark = [&] {
    return sqlKorCom("SELECT TransferStatus FROM tblArtikkelMaster WHERE ArtikkelPLU='1005';");
  };
  const auto marked = [&] {
    return sqlKorCom("SELECT count(*) FROM tblArtikkelMaster WHERE TransferStatus<>0;");
  };
  struct Run {
    const char* what;
    std::string type, price;
    std::size_t sentToHolder;  // the PLST records the scale with a signed template gets
    bool refused;              // named for the scale without a sign
    std::string mark;          // the article's mark after the run ("" when its row is gone)
  };
  const Run runs[] = {
      {"the delivery", "", "-34.50", 40, true, "2"},
      {"the same delivery again", "", "-34.50", 1, true, "2"},
      {"the article deleted", "DELETE", "-34.50", 1, false, ""},
      {"a delivery without it", "", "", 0, false, ""},
      {"a price both scales take", "ADD", "34.50", 1, false, "0"},
  };
  for (const Run& r : runs) {
    SCOPED_TRACE(r.what);
    startScales({}, {source("tools/zqascii/sim-variants/PLST-signed.json")});
    const fs::path input = delivery(40, 0);
    if (r.price.empty()) {
      removeCommand(input, "1005");
    } else {
      setPrice(input, "1005", r.price);
    }
    if (!r.type.empty()) {
      std::string xml = readFile(input);
      setType(xml, "1005", r.type);
      writeFile(input, xml);
    }
    ASSERT_EQ(korcom(input), 0);
    EXPECT_EQ(marked(), r.mark == "2" ? "1" : "0");
    EXPECT_EQ(mark(), r.mark);
    EXPECT_EQ(sqlGlobinst("SELECT ESSdisable FROM tblGlobaleInstillinger;"), "0");
    if (r.sentToHolder == 0) {
      expectNothingSent();
      continue;
    }

    const auto lacking = receivedValues(received(2), "PLST  ", "PNUM");
    const auto holder = receivedValues(received(3), "PLST  ", "PNUM");
    EXPECT_EQ(holder.size(), r.sentToHolder) << readFile(root / "received3.json");
    EXPECT_TRUE(holds(holder, "1005"));
    EXPECT_EQ(lacking.size(), r.refused ? r.sentToHolder - 1 : r.sentToHolder);
    EXPECT_EQ(holds(lacking, "1005"), !r.refused);
    const std::map<std::string, std::vector<std::string>> machines = {
        {vekt1, r.refused ? std::vector<std::string>{"PLST Q29002"} : std::vector<std::string>{}},
        {vekt2, {}}};
    EXPECT_EQ(answeredMachines(answer()), machines) << readFile(answer());
    if (r.refused) {
      EXPECT_EQ(productTexts(answer(), vekt1), std::vector<std::string>{named});
    }
  }
  EXPECT_EQ(sqlKorCom("SELECT ArtikkelStatus FROM tblArtikkelMaster WHERE ArtikkelPLU='1005';"), "0");
}

// The database an earlier version left behind: a deletion a scale refused
// for its price, kept due. One run sends it with its key alone to both
// scales, every text number with it, and then the table is clean; the next
// delivery without it sends nothing and names nothing.
TEST_F(RefusedRows, ADeletionKeptDueByAnEarlierVersionIsCleanAfterOneRun) {
  startScales({}, {source("tools/zqascii/sim-variants/PLST-signed.json")});
  fs::path input = delivery(40, 0);
  setPrice(input, "1005", "-34.50");
  ASSERT_EQ(korcom(input), 0);
  ASSERT_EQ(sqlKorCom("SELECT TransferStatus FROM tblArtikkelMaster WHERE ArtikkelPLU='1005';"), "2");
  // What the earlier version's deletion run left: the row marked deleted,
  // its values and its kept mark as they were.
  sqlKorCom("UPDATE tblArtikkelMaster SET ArtikkelStatus='1' WHERE ArtikkelPLU='1005';");

  for (const bool first : {true, false}) {
    SCOPED_TRACE(first ? "the run after" : "the next run");
    startScales({}, {source("tools/zqascii/sim-variants/PLST-signed.json")});
    input = delivery(40, 0);
    removeCommand(input, "1005");
    ASSERT_EQ(korcom(input), 0);
    EXPECT_EQ(
        sqlKorCom("SELECT count(*) FROM tblArtikkelMaster WHERE ArtikkelPLU='1005' OR TransferStatus<>0;"),
        "0");
    if (!first) {
      expectNothingSent();
      continue;
    }
    for (int scale : {2, 3}) {
      const QJsonObject got = received(scale);
      const QJsonArray plst = got["PLST  "].toArray();
      ASSERT_EQ(plst.size(), 1) << scale;
      EXPECT_EQ(plst[0].toObject()["PNUM"].toString(), "1005");
      EXPECT_EQ(plst[0].toObject()["STAT"].toString(), "1");
      std::vector<std::string> texts;
      for (const auto& v : got["ATST  "].toArray()) {
        EXPECT_EQ(v.toObject()["STAT"].toString(), "1");
        EXPECT_EQ(v.toObject()["TEXT"].toString(), "");
        texts.push_back(v.toObject()["TNUM"].toString().toStdString());
      }
      EXPECT_EQ(texts, (std::vector<std::string>{"11005", "21005", "31005", "41005", "51005", "61005",
                                                 "71005", "81005", "91005", "101005"}))
          << scale;
    }
    const std::map<std::string, std::vector<std::string>> machines = {{"Vekt 1(" + net + ".2)", {}},
                                                                      {"Vekt 2(" + net + ".3)", {}}};
    EXPECT_EQ(answeredMachines(answer()), machines) << readFile(answer());
  }
}

// One scale with a narrower label text in its interface file and a narrower
// text field in its text table: the article whose label text it cannot take
// and the text it cannot take are left out there alone, each named by its
// PLU (the text with its index), while the other scale gets everything.
TEST_F(RefusedRows, ARowOrATextOneScaleCannotTakeIsNamedByItsPlu) {
  const fs::path narrowText = textLayout(800);
  const fs::path itf = folder() / "ENHET_01" / "PLST.IF";
  writeFile(itf, withFieldWidth(readFile(itf), "ETIKETT", 100));

  startScales({{}, narrowText});
  const fs::path input = delivery(40, 0);
  std::string xml = readFile(input);
  std::string words;
  for (int i = 0; i < 250; ++i) words += "ord ";
  setValue(xml, "1008", "norDeclarationOfContent", words);
  setValue(xml, "1012", "l1", std::string(150, 'L'));
  writeFile(input, xml);
  ASSERT_EQ(korcom(input), 0);

  const std::string vekt1 = "Vekt 1(" + net + ".2)";
  const std::map<std::string, std::vector<std::string>> machines = {{vekt1, {"PLST Q29002", "ATST Q29002"}},
                                                                    {"Vekt 2(" + net + ".3)", {}}};
  EXPECT_EQ(answeredMachines(answer()), machines) << readFile(answer());
  const auto texts = productTexts(answer(), vekt1);
  ASSERT_EQ(texts.size(), 2u);
  // The label field's 100 less its 12 of font codes and line mark.
  EXPECT_EQ(texts[0],
            "PLU 1012 er avvist: norLabelInfo (hylletekst 1) \"" + std::string(40, 'L') +
                "…\" og norLabelInfo (hylletekst 2) \"Norsk\" har til sammen 155 tegn, denne vekten "
                "tar høyst 88");
  EXPECT_EQ(texts[1].rfind("PLU 1008 (tekst 1) er avvist: norLabelInfo (hylletekst 1) \"Gulost\", ", 0), 0u)
      << texts[1];
  EXPECT_TRUE(texts[1].ends_with("; resten av varen (pris og de andre tekstene) er sendt til vekten"))
      << texts[1];

  const auto plst1 = receivedValues(received(2), "PLST  ", "PNUM");
  const auto atst1 = receivedValues(received(2), "ATST  ", "TNUM");
  EXPECT_EQ(plst1.size(), 39u);
  EXPECT_FALSE(holds(plst1, "1012"));
  EXPECT_TRUE(holds(plst1, "1008"));
  EXPECT_FALSE(holds(atst1, "11008"));
  EXPECT_TRUE(holds(atst1, "21008"));
  EXPECT_TRUE(holds(atst1, "11012")) << "the texts of an article whose row was left out still go";
  const auto plst2 = receivedValues(received(3), "PLST  ", "PNUM");
  const auto atst2 = receivedValues(received(3), "ATST  ", "TNUM");
  EXPECT_EQ(plst2.size(), 40u);
  EXPECT_TRUE(holds(atst2, "11008"));
  EXPECT_EQ(sqlGlobinst("SELECT ESSdisable FROM tblGlobaleInstillinger;"), "0");
  EXPECT_EQ(sqlKorCom("SELECT group_concat(ArtikkelPLU||':'||TransferStatus, ' ') FROM tblArtikkelMaster "
                      "WHERE TransferStatus<>0;"),
            "1008:2 1012:2");
}

// The texts of the article `plu` a simulated scale got, by their numbers.
std::vector<int> receivedTexts(const QJsonObject& got, const std::string& plu) {
  std::vector<int> out;
  for (const std::string& tnum : receivedValues(got, "ATST  ", "TNUM")) {
    if (tnum.size() > plu.size() && tnum.ends_with(plu))
      out.push_back(std::stoi(tnum.substr(0, tnum.size() - plu.size())));
  }
  std::sort(out.begin(), out.end());
  return out;
}

// A text's refusal says what else of its article the scale took, and no
// more: one scale leaves out the record of one article (its label text is
// too long there) and its first text, and two texts of another article.
// Each text's refusal names exactly the record and texts that scale holds
// of the article.
TEST_F(RefusedRows, ATextsRefusalSaysWhatElseOfTheArticleTheScaleTook) {
  const fs::path itf = folder() / "ENHET_01" / "PLST.IF";
  writeFile(itf, withFieldWidth(readFile(itf), "ETIKETT", 100));
  startScales({{}, textLayout(800)});
  const fs::path input = delivery(40, 0);
  std::string xml = readFile(input);
  std::string words;
  for (int i = 0; i < 250; ++i) words += "ord ";
  setValue(xml, "1008", "norDeclarationOfContent", words);
  setValue(xml, "1008", "l1", std::string(150, 'L'));
  setValue(xml, "1012", "norDeclarationOfContent", words);
  setValue(xml, "1012", "norPrepareText", std::string(900, 'p'));
  writeFile(input, xml);
  ASSERT_EQ(korcom(input), 0);

  const std::string vekt1 = "Vekt 1(" + net + ".2)";
  const std::map<std::string, std::vector<std::string>> machines = {
      {vekt1, {"PLST Q29002", "ATST Q29002", "ATST Q29002", "ATST Q29002"}}, {"Vekt 2(" + net + ".3)", {}}};
  ASSERT_EQ(answeredMachines(answer()), machines) << readFile(answer());
  const QJsonObject got = received(2);
  // The words for what the scale holds of the article `plu` beside its text.
  const auto took = [&](const std::string& plu) {
    std::vector<std::string> parts;
    if (holds(receivedValues(got, "PLST  ", "PNUM"), plu)) parts.push_back("prisen");
    for (int k : receivedTexts(got, plu)) parts.push_back("tekst " + std::to_string(k));
    EXPECT_GE(parts.size(), 2u) << plu;
    std::string joined;
    for (std::size_t i = 0; i < parts.size(); ++i)
      joined += (i == 0 ? "" : i + 1 == parts.size() ? " og " : ", ") + parts[i];
    return "; av resten av varen er bare " + joined + " sendt til vekten";
  };
  const std::vector<std::string> texts = productTexts(answer(), vekt1);
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_TRUE(texts[0].starts_with("PLU 1008 er avvist: norLabelInfo (hylletekst 1)")) << texts[0];
  const std::pair<std::string, std::string> textRefusals[] = {
      {"PLU 1008 (tekst 1) er avvist: ", took("1008")},
      {"PLU 1012 (tekst 1) er avvist: ", took("1012")},
      {"PLU 1012 (tekst 3) er avvist: ", took("1012")},
  };
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_TRUE(texts[i + 1].starts_with(textRefusals[i].first)) << texts[i + 1];
    EXPECT_TRUE(texts[i + 1].ends_with(textRefusals[i].second)) << texts[i + 1] << "\n"
                                                                << textRefusals[i].second;
  }
  EXPECT_FALSE(holds(receivedValues(got, "PLST  ", "PNUM"), "1008"));
  EXPECT_TRUE(holds(receivedValues(got, "PLST  ", "PNUM"), "1012"));
  const std::vector<int> of1012 = receivedTexts(got, "1012");
  EXPECT_EQ(std::count_if(of1012.begin(), of1012.end(), [](int k) { return k == 1 || k == 3; }), 0);
}

}  // namespace
