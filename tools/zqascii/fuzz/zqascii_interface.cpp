// Interface files come from the device folder: any bytes must give a parsed
// interface or a reason, never a crash or a read out of bounds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "InterfaceFields.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string why;
  const auto itf =
      korvell::shared::parseInterface(std::string_view(reinterpret_cast<const char*>(data), size), &why);
  if (!itf && why.empty()) __builtin_trap();
  return 0;
}
