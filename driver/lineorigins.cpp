#include "lineorigins.h"

#include <algorithm>
#include <iterator>

namespace korcom {

void LineOrigins::addAtst(std::uint32_t article, std::uint8_t text) {
  if (runs_.empty() || runs_.back().article != article)
    runs_.push_back({static_cast<std::uint32_t>(texts_.size()), article});
  texts_.push_back(text);
}

std::optional<LineOrigins::Origin> LineOrigins::plst(std::size_t line) const {
  if (line == 0 || line > plst_.size()) return std::nullopt;
  return Origin{plst_[line - 1], 0};
}

std::optional<LineOrigins::Origin> LineOrigins::atst(std::size_t line) const {
  if (line == 0 || line > texts_.size()) return std::nullopt;
  const auto index = static_cast<std::uint32_t>(line - 1);
  // The last run that begins at or before the line.
  const auto run = std::upper_bound(runs_.begin(), runs_.end(), index,
                                    [](std::uint32_t i, const Run& r) { return i < r.firstLine; });
  return Origin{std::prev(run)->article, texts_[index]};
}

}  // namespace korcom
