// The result code table: every number has one name, and the lookups find it.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "core/qdc_codes.h"

TEST(ResultCodes, NoNumberHasTwoNames) {
  std::map<unsigned, std::string> seen;
#define QDC_CODE_CHECK(name, number, text)                                         \
  {                                                                                \
    auto [it, fresh] = seen.emplace(number, #name);                                \
    EXPECT_TRUE(fresh) << number << " is both " << it->second << " and " << #name; \
    EXPECT_STRNE("", text) << #name << " has no text";                             \
  }
  QDC_RESULT_CODES(QDC_CODE_CHECK)
#undef QDC_CODE_CHECK
}

TEST(ResultCodes, LookupsGiveNameAndText) {
  EXPECT_STREQ("QDC_E_FOPEN", qdc_codename(25133));
  EXPECT_STREQ("file cannot be opened or created", qdc_strerror(QDC_E_FOPEN));
  EXPECT_STREQ("the user broke the run", qdc_strerror(0x6228));
  EXPECT_STREQ("no error", qdc_strerror(0));
  EXPECT_STREQ("unknown result code", qdc_strerror(1));
  EXPECT_EQ(nullptr, qdc_codename(1));
  // The device's code after which the batch connection reconnects at once.
  EXPECT_STREQ("QDC_D_NOPAUSE", qdc_codename(52056));
}
