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

// The product texts of the machine whose name begins with `machine`.
std::vector<std::string> productTexts(const fs::path& answer, const std::string& machine) {
  QFile f(QString::fromStdString(answer.string()));
  EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << answer;
  QXmlStreamReader x(&f);
  std::vector<std::string> out;
  bool in = false;
  while (!x.atEnd()) {
    if (x.readNext() != QXmlStreamReader::StartElement) continue;
    if (x.name() == QLatin1String("machine")) {
      in = x.attributes().value("name").toString().toStdString().rfind(machine, 0) == 0;
    } else if (in && x.name() == QLatin1String("product")) {
      out.push_back(x.readElementText().toStdString());
    }
  }
  return out;
}

using RefusedRows = Chain;

// An article priced below zero, to a scale whose template takes no sign and
// to one whose does. Each run names it for the first scale and keeps it due,
// ESS on: the same delivery again sends it alone to both scales and names it
// again; made a deletion, it is refused again and stays in the table; sent
// with a price both take, it reaches both and its mark goes.
TEST_F(RefusedRows, ARefusedArticleGoesAgainUntilEveryScaleHasIt) {
  const std::string vekt1 = "Vekt 1(" + net + ".2)", vekt2 = "Vekt 2(" + net + ".3)";
  const std::string named = "PLU 1005 er avvist: GPR1: -03450 ligger utenfor 0 til 999999999";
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
    bool refused;
  };
  const Run runs[] = {
      {"the delivery", "", "-34.50", 40, true},
      {"the same delivery again", "", "-34.50", 1, true},
      {"the article deleted", "DELETE", "-34.50", 1, true},
      {"a price both scales take", "ADD", "34.50", 1, false},
  };
  for (const Run& r : runs) {
    SCOPED_TRACE(r.what);
    startScales({}, {source("tools/zqascii/sim-variants/PLST-signed.json")});
    const fs::path input = delivery(40, 0);
    setPrice(input, "1005", r.price);
    if (!r.type.empty()) {
      std::string xml = readFile(input);
      setType(xml, "1005", r.type);
      writeFile(input, xml);
    }
    ASSERT_EQ(korcom(input), 0);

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
    EXPECT_EQ(sqlGlobinst("SELECT ESSdisable FROM tblGlobaleInstillinger;"), "0");
    EXPECT_EQ(marked(), r.refused ? "1" : "0");
    EXPECT_EQ(mark(), r.refused ? "2" : "0");
  }
  // The deletion stayed in the table while a scale lacked it (the runs above
  // found its row); sent again as an addition, it is there, active.
  EXPECT_EQ(sqlKorCom("SELECT ArtikkelStatus FROM tblArtikkelMaster WHERE ArtikkelPLU='1005';"), "0");
}

// One scale with a narrower label text in its interface file and a narrower
// text field in its text table: the article whose label text it cannot take
// and the text it cannot take are left out there alone, each named by its
// PLU (the text with its index), while the other scale gets everything.
TEST_F(RefusedRows, ARowOrATextOneScaleCannotTakeIsNamedByItsPlu) {
  const fs::path narrowText = root / "ATST-narrow.json";
  writeFile(narrowText, withLength(readFile(source("tools/zqascii/sim/ATST.json")), "TEXT", 801));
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
  EXPECT_EQ(texts[0].rfind("PLU 1012 er avvist: felt ETIKETT: ", 0), 0u) << texts[0];
  EXPECT_NE(texts[0].find(" tegn, høyst 100"), std::string::npos) << texts[0];
  EXPECT_EQ(texts[1].rfind("PLU 1008 (tekst 1) er avvist: TEXT: teksten har ", 0), 0u) << texts[1];
  EXPECT_NE(texts[1].find("feltet tar høyst 800"), std::string::npos) << texts[1];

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

}  // namespace
