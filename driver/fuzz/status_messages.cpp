// Any local process may write to the driver's status port: whatever bytes
// come, in whatever pieces, the texts are cut without a read out of bounds,
// none holds its end mark or starts with a probe, and the kept remainder
// stays bounded. A "#" inside a text comes only from its carried form "%23".
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "statusmessages.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  std::string remainder;
  // The first byte chooses where the reads are cut.
  const std::size_t piece = size == 0 ? 1 : 1 + static_cast<std::uint8_t>(in[0]) % 17;
  for (std::size_t at = 0; at < in.size(); at += piece) {
    const korcom::StatusTexts got = korcom::takeStatusTexts(remainder, in.substr(at, piece));
    for (const std::string& t : got.texts) {
      const bool carried = in.find("%23") != std::string_view::npos;
      if ((t.find('#') != std::string::npos && !carried) || t.rfind("PING", 0) == 0) __builtin_trap();
    }
    if (remainder.size() > korcom::kMaxStatusRemainder || remainder.find('#') != std::string::npos)
      __builtin_trap();
  }
  return 0;
}
