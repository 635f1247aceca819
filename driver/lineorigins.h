// What the table generation notes of each line it writes, for the answer
// file to read back when a scale refuses that line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace korcom {

// Where each record of the scale tables came from, in the order of their
// lines in PLST.TXT and ATST.TXT: the article (its place in the export
// array) and, for a text, its number among the article's texts. The
// converter names a record it leaves out by its line; a text's number alone
// cannot be read back (104008 is text 10 of PLU 4008 or text 1 of PLU 04008).
// Held for every line of a run until its answer: a text line takes one byte,
// and an article's texts, written one after the other, name it once.
class LineOrigins {
 public:
  struct Origin {
    std::uint32_t article = 0;
    std::uint8_t text = 0;  // 0 for an article record
  };
  // The next line of PLST.TXT, and of ATST.TXT, came from `article`.
  void addPlst(std::uint32_t article) { plst_.push_back(article); }
  void addAtst(std::uint32_t article, std::uint8_t text);
  // Where line `line` (from 1) of PLST.TXT or ATST.TXT came from; nothing
  // for a line this run did not write.
  std::optional<Origin> plst(std::size_t line) const;
  std::optional<Origin> atst(std::size_t line) const;

  std::uint32_t article = 0;  // the article being generated

 private:
  std::vector<std::uint32_t> plst_;  // each PLST line's article
  std::vector<std::uint8_t> texts_;  // each ATST line's text number
  // The ATST lines (their index from 0) at which another article's texts begin.
  struct Run {
    std::uint32_t firstLine, article;
  };
  std::vector<Run> runs_;
};

}  // namespace korcom
