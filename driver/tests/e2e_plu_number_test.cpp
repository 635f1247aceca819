// The whole chain, ESS on, with a store system that writes one article's PLU
// in two ways ("0042" and "42"): the scales key the article by its number,
// and so does the driver, so every scale ends with the article's last
// delivered state.
#include <gtest/gtest.h>

#include "chain_support.h"

namespace {

using namespace testing_korcom;

// The last article record a simulated scale got for the PLU number `plu`:
// its status and price; nothing when it got none.
std::optional<std::pair<std::string, long long>> lastRecord(const QJsonObject& got, long long plu) {
  std::optional<std::pair<std::string, long long>> out;
  for (const auto& v : got["PLST  "].toArray()) {
    const QJsonObject r = v.toObject();
    if (r["PNUM"].toString().toLongLong() == plu)
      out = {r["STAT"].toString().toStdString(), r["GPR1"].toString().toLongLong()};
  }
  return out;
}

using PluNumber = Chain;

TEST_F(PluNumber, TwoSpellingsOfOnePluAreOneArticle) {
  const std::string vekt1 = "Vekt 1(" + net + ".2)", vekt2 = "Vekt 2(" + net + ".3)";
  // The scales run through every delivery, so each holds what it got last.
  startScales();
  struct Step {
    const char *type, *plu, *price;
    std::pair<std::string, long long> onScale;  // the last record of PLU 42: status, price
  };
  const Step steps[] = {
      {"ADD", "0042", "10.00", {"0", 1000}},
      {"CHANGE_BY_REFRESH", "42", "20.00", {"0", 2000}},
      {"DELETE", "42", "20.00", {"1", 0}},  // a deletion goes with its key alone
      {"ADD", "0042", "10.00", {"0", 1000}},
  };
  for (const Step& step : steps) {
    const std::string what = std::string(step.type) + " " + step.plu;
    const fs::path input = delivery(1, 0, 42);
    std::string xml = readFile(input);
    setType(xml, "42", step.type);
    setValue(xml, "42", "value", step.price);
    const std::string given = "<norPLU>42</norPLU>";
    xml.replace(xml.find(given), given.size(), std::string("<norPLU>") + step.plu + "</norPLU>");
    writeFile(input, xml);

    ASSERT_EQ(korcom(input), 0) << what;
    EXPECT_EQ(answeredMachines(answer()),
              (std::map<std::string, std::vector<std::string>>{{vekt1, {}}, {vekt2, {}}}))
        << what << "\n"
        << readFile(answer());
    for (int scale : {2, 3}) {
      EXPECT_EQ(lastRecord(received(scale), 42), step.onScale)
          << what << ", scale " << scale << "\n"
          << readFile(root / ("received" + std::to_string(scale) + ".json"));
    }
    // One row of the one article; none once its deletion reached every scale.
    EXPECT_EQ(std::stoi(sqlKorCom("SELECT count(*) FROM tblArtikkelMaster;")), step.onScale.first == "1" ? 0 : 1)
        << what;
  }
}

}  // namespace
