// Import of the store system's article delivery file into the article array.
//
// The file is read once, as a stream, never held whole as a tree: loading
// checks that it starts as XML in an encoding we can read (the one it
// declares: UTF-8, ISO-8859-1, Windows-1252 ...), then reads each `command`
// as a small subtree into its article and checks the rest of the file as it
// goes, which gives the count; the walk then takes the articles over command
// by command, with the progress and the log lines of each. Any error fails
// the whole import before anything is stored. Elements are matched by their
// qualified name as written in the file ("sh:Identifier"), never by
// namespace.
#pragma once

#include <string>
#include <string_view>

#include "decimals.h"
#include "state.h"
#include "textlength.h"

namespace korcom {

// Longest text value the import accepts, in characters.
inline constexpr std::size_t kMaxValueLength = 8000;
// Longest PLU, in digits, that the scales can key: an article's texts are
// numbered "1" to "10" followed by its PLU in a field of eight digits.
inline constexpr std::size_t kMaxPluLength = 6;

// Reads the widths of the active scales' table fields (readTableWidths),
// then the delivery file, and counts its articles. When the file cannot be
// read as far as its root element, the message "Kan ikke åpne inndatafilen
// ..." is shown (when the state has a message hook) and logged, and the
// result is false: the caller ends the run. A fault further on is reported
// by the walk.
bool lesXMLKilde(KorComState& s, const fs::path& inputFile);
// Makes the article array anew, shows the count and sets the progress
// maximum.
void lastProduktNoder(KorComState& s);
// Fills the article array with what loading read, command by command. An
// article without a PLU, or with one that is no number or longer than
// kMaxPluLength, is refused alone; so is one of a command type other than
// ADD, CHANGE_BY_REFRESH and DELETE (an empty or missing type is an add),
// one with a number its field cannot take (no number, a price with more
// than two decimals, no whole number where the field takes whole ones), one
// whose tax takes the price without tax outside 0 to the price, and one with
// a field of its rows in the scales' tables longer than any active scale
// takes (tablewidths.h). A deletion is refused only for its PLU: a value it
// does not use that cannot be read or does not fit is emptied. A file that
// breaks off, or an article with an over-long value, fails the whole
// import: the article array is emptied, the error is logged, and the result
// is false. `inputFile` names the file in the message.
bool parseXMLTree(KorComState& s, const fs::path& inputFile);

// The three in order, as the main run calls them.
bool importDelivery(KorComState& s, const fs::path& inputFile);

// Removes ".00" at the end of a nutrition value ("12.00" gives "12"; "2.50"
// and "1.005" stay as they are); writes the result back and returns it.
std::string fjernDesimaler(std::string& value);

// The label layout to use: an odd layout 1 to 15 becomes the next even one
// when `text` is longer than `limit` characters. `text` is overwritten with
// the decimal text of its length.
std::string velgLangTekstLayout(std::string& text, std::string& layout, int limit);
// The same for a text of the given length (the text itself is not read).
std::string velgLangTekstLayout(std::string& text, std::string& layout, int limit, std::size_t length);

}  // namespace korcom
