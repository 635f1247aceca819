// The whole chain, ESS on, when a delivery gives an article's command more
// than once (two change batches merged, a retry appended): what an earlier
// command of the delivery made due stays due, so every scale ends with the
// article's last delivered state, while an article given once and unchanged
// is not sent.
#include <gtest/gtest.h>

#include "chain_support.h"

namespace {

using namespace testing_korcom;

// The price (GPR1) of each article record a simulated scale got, by PLU.
std::map<std::string, long long> receivedPrices(const QJsonObject& got) {
  std::map<std::string, long long> out;
  for (const auto& v : got["PLST  "].toArray()) {
    const QJsonObject r = v.toObject();
    out[r["PNUM"].toString().toStdString()] = r["GPR1"].toString().toLongLong();
  }
  return out;
}

// The PLUs of the articles in the XML output file, in their order.
std::vector<std::string> xmlArticles(const fs::path& file) {
  const std::string xml = readFile(file);
  std::vector<std::string> out;
  for (auto at = xml.find("<PNUM>"); at != std::string::npos; at = xml.find("<PNUM>", at + 1))
    out.push_back(xml.substr(at + 6, xml.find("</PNUM>", at) - at - 6));
  return out;
}

using RepeatedCommands = Chain;

TEST_F(RepeatedCommands, AnArticleGivenTwiceReachesEveryScaleAtItsLastState) {
  const std::string vekt1 = "Vekt 1(" + net + ".2)", vekt2 = "Vekt 2(" + net + ".3)";
  const auto marks = [&] {
    return sqlKorCom(
        "SELECT group_concat(ArtikkelPLU||':'||TransferStatus, ' ') FROM tblArtikkelMaster "
        "WHERE TransferStatus<>0;");
  };

  // 1. Every article to both scales, but 1005 at a price below zero, which
  // the first scale's template refuses: named there and kept due.
  startScales({}, {source("tools/zqascii/sim-variants/PLST-signed.json")});
  fs::path input = delivery(6, 0);
  setPrice(input, "1005", "-34.50");
  ASSERT_EQ(korcom(input), 0);
  EXPECT_EQ(receivedPrices(received(2)).size(), 5u) << readFile(root / "received2.json");
  EXPECT_EQ(receivedPrices(received(3)).size(), 6u) << readFile(root / "received3.json");
  ASSERT_EQ(answeredMachines(answer()),
            (std::map<std::string, std::vector<std::string>>{{vekt1, {"PLST Q29002"}}, {vekt2, {}}}))
      << readFile(answer());
  ASSERT_EQ(marks(), "1005:2");

  // 2. 1001's price changed and 1005 mended, each command given twice; the
  // other articles once and unchanged. Both go to both scales at their new
  // prices, nothing else goes, nothing is named and no mark stays.
  startScales({}, {source("tools/zqascii/sim-variants/PLST-signed.json")});
  input = delivery(6, 0);
  setPrice(input, "1001", "77.70");
  setPrice(input, "1005", "34.50");
  repeatCommand(input, "1001");
  repeatCommand(input, "1005");
  ASSERT_EQ(korcom(input), 0);
  const std::map<std::string, long long> sent = {{"1001", 7770}, {"1005", 3450}};
  EXPECT_EQ(receivedPrices(received(2)), sent) << readFile(answer());
  EXPECT_EQ(receivedPrices(received(3)), sent) << readFile(answer());
  EXPECT_EQ(answeredMachines(answer()),
            (std::map<std::string, std::vector<std::string>>{{vekt1, {}}, {vekt2, {}}}))
      << readFile(answer());
  EXPECT_EQ(marks(), "");
  EXPECT_EQ(sqlGlobinst("SELECT ESSdisable FROM tblGlobaleInstillinger;"), "0");

  // 3. The XML output: 1002 changed and given twice is written, the articles
  // given once and unchanged are not.
  setIniKey(folder(), "outputtype", "xml");
  input = delivery(6, 0);
  setPrice(input, "1001", "77.70");
  setPrice(input, "1005", "34.50");
  setPrice(input, "1002", "12.30");
  repeatCommand(input, "1002");
  const RunOutcome r = runDriver(input.string());
  EXPECT_EQ(r.result, korcom::MainResult::Ended);
  EXPECT_EQ(xmlArticles(folder() / "PLST.XML"), std::vector<std::string>{"1002"});
  EXPECT_EQ(marks(), "1002:1");
}

}  // namespace
