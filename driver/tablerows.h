// The rows one article makes in the scales' tables (PLST.TXT, ATST.TXT),
// defined once as the pieces each field is made of: the table generation
// writes them, and the import measures the same pieces, without writing the
// rows, to hold each field to the width the scales' interface files give it.
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "elements.h"
#include "state.h"

namespace korcom {

static_assert(std::tuple_size_v<ArticleRecord> == kSlotCount, "an article holds one value a slot");

// One article's values as the generation procedures pass them along: a
// copy of its export-array row, changed in place by the declaration text.
using Article = ArticleRecord;

// The field separator of the scales' tables.
inline constexpr std::string_view kTableSeparator = "¤";

// fyllNuller: "0" put in front until the text is `length` characters long
// (after the sign of a negative number: "-03450"); a longer text is returned
// whole.
std::string fyllNuller(std::string_view text, int length);

// Makes a value safe inside one record of a text table: line breaks become
// the scale's "<LF>" code and the field separator becomes a blank, so that a
// delivered text can never split a record or add a field.
std::string tableSafe(std::string_view value, std::string_view separator);

// Replaces every occurrence of `from` in `text` (letter case ignored when
// `ignoreCase`).
std::string replaceAll(std::string text, std::string_view from, std::string_view to, bool ignoreCase = false);

// A piece of a field: a text as it is, or (`breaks`) an article's text whose
// line breaks become the scale's "<LF>^Al;". A `code` is a fixed text of the
// table's own: ASCII without a line break, separator or bold mark, as long
// as it is written.
struct Piece {
  std::string_view text;
  bool breaks = false;
  bool code = false;
};

// The pieces of one field, in order; empty pieces are left out. They view
// the article and the settings they were taken from.
class Pieces {
 public:
  Pieces() = default;
  Pieces(std::initializer_list<Piece> pieces);
  void add(Piece p) {
    if (p.text.empty()) return;
    if (count_ == items_.size()) full();
    items_[count_++] = p;
  }
  const Piece* begin() const { return items_.data(); }
  const Piece* end() const { return items_.data() + count_; }
  std::size_t size() const { return count_; }

  // A place between two bytes of a piece.
  struct Place {
    std::size_t piece = 0, offset = 0;
  };
  // The pieces before `at`, and from `at` on.
  Pieces before(Place at) const;
  Pieces from(Place at) const;

 private:
  [[noreturn]] static void full();
  std::array<Piece, 16> items_{};
  std::size_t count_ = 0;
};

// One line of a scale table, made of its fields' pieces: written, it is the
// text the generation adds to its table; measured, only each field's length
// as written (its characters in Windows-1252) is kept, and nothing is built.
class TableLine {
 public:
  // A line measured.
  TableLine() = default;
  // A line written at the end of `text`.
  explicit TableLine(std::string& text) : out_(&text) {}

  // Codes of the table, put as they are.
  void code(std::string_view text);
  // Pieces made table-safe together (tableSafe); `bold` turns the bold marks
  // "<b>" and "</b>" (any letter case) into the scale's "^b+" and "^b-".
  void safe(const Pieces& pieces, bool bold = false);
  void safe(std::string_view value);
  // fyllNuller(prefix + tableSafe(value), length); the prefix is digits.
  void zeroFilled(std::string_view prefix, std::string_view value, int length);
  void endField() {
    if (out_) {
      *out_ += kTableSeparator;
    } else {
      if (fields_ == lengths_.size()) tooManyFields();
      lengths_[fields_++] = current_;
      current_ = 0;
    }
  }
  // The line's CR LF.
  void endLine() {
    if (out_)
      *out_ += "\r\n";
    else
      endField();
  }

  // Measured: the length of each field ended so far.
  std::span<const std::size_t> fieldLengths() const { return {lengths_.data(), fields_}; }

 private:
  void add(std::size_t written) { current_ += written; }
  [[noreturn]] static void tooManyFields();
  std::string* out_ = nullptr;
  std::size_t current_ = 0;
  std::array<std::size_t, 16> lengths_;  // the first fields_ of them
  std::size_t fields_ = 0;
};

// A value of the article and the delivered element it comes from (`part`
// names which of the element's texts, where it holds several): what a field
// too long is made of.
struct Source {
  Slot slot;
  const char* element;
  const char* part = nullptr;
};
using Sources = std::vector<Source>;
// The sources of the values of `slots`, in order, each with the elements its
// slot is made from (kSlots), as an article of document version
// `xmlVersjon` delivered them.
Sources sourcesOf(std::initializer_list<Slot> slots, std::string_view xmlVersjon = "6");

// The declaration font of the scales' texts. A run's PLST lines carry the
// settings row's declaration font until the run writes its first ATST text
// (textsBegun), and this one from then on.
inline constexpr std::string_view kTextDeclarationFont = "^04;";
void textsBegun(GlobalSettings& g);
// Of the two declaration fonts a run's PLST lines can carry, the longer as
// written.
std::string_view longestDeclarationFont(const GlobalSettings& g);

// What the PLST line of an article is written from.
struct PlstValues {
  const GlobalSettings& g;
  std::string_view declarationFont;  // the one the run's PLST lines carry now
  std::string_view nesteetiketttxt;  // korcom.ini's continuation text
  const Article& a;
};

// A field of the PLST line: its name in the interface files, how it is
// written, and the delivered elements it is made of.
struct PlstField {
  const char* name;
  // A plain field: the value of `slot` with "0" put in front up to `zeros`
  // characters. The others are written by `write`.
  Slot slot;
  int zeros;
  void (*write)(TableLine& line, const PlstValues& v);
  Sources sources;
};
// The fields of the PLST line, in order.
inline constexpr std::size_t kPlstFieldCount = 13;
std::span<const PlstField, kPlstFieldCount> plstFields();
// Whether the PLST line of the article carries the continuation text: its
// declaration is longer than its limit (declarationLengthLimit).
bool plstContinues(const GlobalSettings& g, const Article& a);

// The PLST line of an article.
void plstLine(TableLine& line, const PlstValues& v);
// The PLST record of one article (with its CR LF), from the settings row's
// article and declaration fonts and longest label text, and korcom.ini's
// `nesteetiketttxt`.
std::string plstRecord(const GlobalSettings& g, std::string_view nesteetiketttxt, const Article& a);

// One ATST text of an article: its index (1 to 10) and its pieces.
struct AtstText {
  int k = 0;
  Pieces pieces;
  bool bold = false;  // the bold marks become the scale's
};
// The texts of one article, in the order they are written.
class AtstTexts {
 public:
  // A new text, last: its pieces to fill.
  Pieces& add(int k, bool bold = false) {
    AtstText& t = items_[count_++];
    t.k = k;
    t.bold = bold;
    return t.pieces;
  }
  const AtstText* begin() const { return items_.data(); }
  const AtstText* end() const { return items_.data() + count_; }

 private:
  std::array<AtstText, 10> items_{};
  std::size_t count_ = 0;
};
// The ATST texts of one article, from the settings row's fonts and the
// driver-wide `xmlVersjon`. They view the article and the settings.
AtstTexts atstTexts(const GlobalSettings& g, std::string_view xmlVersjon, const Article& a);
// The delivered elements the text `k` of an article's ATST texts is made of,
// as an article of document version `xmlVersjon` delivered them.
Sources atstTextSources(int k, std::string_view xmlVersjon);
// The ATST line of text `t` of the article.
void atstLine(TableLine& line, const Article& a, const AtstText& t);
// The ATST record of text `t` of the article (with its CR LF).
std::string atstRecord(const Article& a, const AtstText& t);
// The article's texts as the ATST texts took them (line breaks and the
// separators between them), in place: the labeller rows take them so after
// the ATST texts.
void prepareTexts(Article& a);

}  // namespace korcom
