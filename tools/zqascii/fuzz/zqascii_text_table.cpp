// The text tables come from the driver, built from the store's delivery:
// any bytes against the scale's article interface must give records that fit
// their fields, or a reason, never a crash or a read out of bounds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "zqascii.h"

namespace {

constexpr std::string_view kInterface =
    "$QUELLE\r\nSTATUS, 1, N\r\nPLU, 8, N\r\nPRISINK, 9, N\r\nTEKST, 40, C\r\ncr, 1, H, 0, 1, 13\r\n"
    "eol, 1, H, 0, 1, 10\r\n$QDZ\r\nPLST\r\n$CODE\r\nSTAT = STATUS\r\nPNUM = PLU\r\nGPR1 = PRISINK\r\n"
    "PLTE = TEKST\r\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const korvell::shared::Interface itf = [] {
    std::string why;
    auto i = korvell::shared::parseInterface(kInterface, &why);
    if (!i) __builtin_trap();
    return *i;
  }();
  std::string why;
  const auto records = korvell::zqascii::readTextTable(
      itf, std::string_view(reinterpret_cast<const char*>(data), size), "PLST.TXT", &why);
  if (!records) {
    if (why.empty()) __builtin_trap();
    return 0;
  }
  for (const auto& r : *records) {
    if (r.values.size() != 4 || r.values[1].size() > 8 || r.values[3].size() > 40) __builtin_trap();
  }
  return 0;
}
