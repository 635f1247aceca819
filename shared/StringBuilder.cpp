#include "StringBuilder.h"

#include <limits>

namespace korvell::shared {

void StringBuilder::lGrowthRate(std::int32_t rate) {
  if (rate < 1) {
    throw RaisedError(kErrGrowthRate, "StringBuilder.lGrowthRate",
                      "The Growth Rate must be greater than zero");
  }
  lGrowthRate_ = rate;
}

void StringBuilder::Add(std::string_view text) {
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  const std::int32_t count = lCount();
  std::int32_t capacity = count > 0 ? lCapacity_ : initialCapacity_;
  if (count == kMax || (capacity < count + 1 && capacity > kMax - lGrowthRate_)) {
    throw RaisedError(kErrOverflow, "StringBuilder.Add", "Overflow");
  }
  if (capacity < count + 1) capacity += lGrowthRate_;
  content_.append(text);
  ends_.push_back(content_.size());
  lCapacity_ = capacity;
}

std::string StringBuilder::Item(std::int32_t index) const {
  if (index < 0 || index >= lCount())
    throw RaisedError(kErrIndex, "StringBuilder.Item", "Index out of bounds");
  const size_t i = static_cast<size_t>(index);
  const size_t begin = i == 0 ? 0 : ends_[i - 1];
  return content_.substr(begin, ends_[i] - begin);
}

void StringBuilder::SetInitialCapacity(std::int32_t capacity) {
  if (lCount() > 0) return;
  if (capacity < 1) {
    throw RaisedError(kErrInitialCapacity, "StringBuilder.SetInitialCapacity",
                      "The Initial Capacity must greater than zero.");
  }
  initialCapacity_ = capacity;
}

}  // namespace korvell::shared
