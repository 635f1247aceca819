// StringBuilder: collects many short texts and joins them once at the end, for
// whole files (text tables, label files, answer fragments).
//
//   korvell::shared::StringBuilder sb;
//   sb.Add("PLU¤...\r\n");          // one piece per call; lines carry their own ends
//   std::string all = sb.GetContent();
//
// Texts are UTF-8 and are joined as they are, without separators. The counts
// are those of a list of slots, which callers and their logs read: the first
// Add allocates the initial capacity (50 unless set), each further growth adds
// lGrowthRate (50) slots. Errors are raised as RaisedError with fixed numbers
// and texts, so that a log line names the same error every time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "RaisedError.h"

namespace korvell::shared {

class StringBuilder {
 public:
  static constexpr std::int32_t kErrGrowthRate = -2147220504;       // 0x800403E8
  static constexpr std::int32_t kErrIndex = -2147220502;            // 0x800403EA
  static constexpr std::int32_t kErrInitialCapacity = -2147220501;  // 0x800403EB

  std::int32_t lCount() const { return static_cast<std::int32_t>(ends_.size()); }
  std::int32_t lCapacity() const { return lCapacity_; }
  std::int32_t lGrowthRate() const { return lGrowthRate_; }
  // Below 1 raises kErrGrowthRate and keeps the rate; applies from the next growth.
  void lGrowthRate(std::int32_t rate);

  // Appends one text (an empty one counts like any other).
  void Add(std::string_view text);
  // The text added at `index` (0-based); outside 0 .. lCount - 1 raises kErrIndex.
  std::string Item(std::int32_t index) const;
  // Before the first Add: below 1 raises kErrInitialCapacity, else sets the
  // capacity the first Add allocates. After the first Add: does nothing.
  void SetInitialCapacity(std::int32_t capacity);
  // Every added text in the order added, with no separator.
  std::string GetContent() const { return content_; }

 private:
  std::string content_;
  std::vector<size_t> ends_;    // end offset of each added text in content_
  std::int32_t lCapacity_ = 0;  // 0 until the first Add
  std::int32_t lGrowthRate_ = 50;
  std::int32_t initialCapacity_ = 50;
};

}  // namespace korvell::shared
