// The model table vektmodeller.txt lies in the program folder: whatever it
// holds, a look-up gives one line's model text or nothing, never a crash or
// a read out of bounds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ZqTransfer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view tekst(reinterpret_cast<const char*>(data), size);
  // The type number of the first row, so that the fuzzer reaches the matches,
  // and a fixed one.
  const std::string_view first = tekst.substr(0, tekst.find_first_of(";\n"));
  for (std::string_view typeNumber : {first, std::string_view("100200")}) {
    const std::string modell = korvell::zq::modelFromTable(tekst, typeNumber);
    if (modell.find('\n') != std::string::npos) __builtin_trap();
    if (!modell.empty() && typeNumber.empty()) __builtin_trap();
  }
  return 0;
}
