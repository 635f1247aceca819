// The status texts a transfer program sends on the driver's TCP port: texts
// ended by "#", liveness probes "PING" without an end, a "@" anywhere for a
// failed run. A text may come split over several reads.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace korcom {

// Longest unended text kept from one read to the next.
inline constexpr std::size_t kMaxStatusRemainder = 64 * 1024;

struct StatusTexts {
  std::vector<std::string> texts;  // the ended texts, probes dropped
  bool failed = false;             // the data held a "@"
};

// A text as the transfer program carried it, with "%23", "%40" and "%25"
// back as "#", "@" and "%": the marks of the link inside names and error
// texts.
std::string statusText(std::string_view carried);

// Cuts the ended texts out of `remainder` (what was left from the last read)
// and `data` (this read); what follows the last "#" becomes the remainder,
// or nothing when it is longer than kMaxStatusRemainder.
StatusTexts takeStatusTexts(std::string& remainder, std::string_view data);

}  // namespace korcom
