#include "statusmessages.h"

namespace korcom {

namespace {

// Liveness probes carry no end and may stand in front of a text.
void dropProbes(std::string& t) {
  std::size_t n = 0;
  while (t.compare(n, 4, "PING") == 0) n += 4;
  t.erase(0, n);
}

}  // namespace

std::string statusText(std::string_view carried) {
  std::string t;
  t.reserve(carried.size());
  for (std::size_t i = 0; i < carried.size(); ++i) {
    const std::string_view code = carried.substr(i, 3);
    if (code == "%23" || code == "%40" || code == "%25") {
      t += code == "%23" ? '#' : code == "%40" ? '@' : '%';
      i += 2;
    } else {
      t += carried[i];
    }
  }
  return t;
}

StatusTexts takeStatusTexts(std::string& remainder, std::string_view data) {
  StatusTexts out;
  std::string buffer = remainder;
  buffer += data;
  remainder.clear();
  std::size_t start = 0;
  for (std::size_t hash = buffer.find('#'); hash != std::string::npos; hash = buffer.find('#', start)) {
    std::string piece = buffer.substr(start, hash - start);
    dropProbes(piece);
    out.texts.push_back(statusText(piece));
    start = hash + 1;
  }
  std::string tail = buffer.substr(start);
  dropProbes(tail);
  if (tail.size() <= kMaxStatusRemainder) remainder = std::move(tail);
  out.failed = data.find('@') != std::string_view::npos;
  return out;
}

}  // namespace korcom
