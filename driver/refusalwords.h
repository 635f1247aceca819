// The words of a refusal as the store system's people read it in the answer
// file and the log: the delivered element or elements, the value as it was
// delivered (shortened when long) and the limit in the delivery's own form
// (kroner for a price, characters as delivered for a text). The import's
// refusals and a scale's refusals are said in these words alike; what a
// table field is made of is known where the rows are (tablewidths.h), so
// that these functions only put the words together.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace korcom {

// One delivered element as a refusal names it: "tradeItemPrice",
// "norLabelInfo (hylletekst 1)", and its value. A text is quoted as it came;
// a number the import has already read (a price in hundredths) is given in
// the delivery's form ("-34.50") and not quoted.
struct DeliveredValue {
  std::string element;
  std::string value;
  bool verbatim = true;
};

// Who refuses: the import for every active scale (no active scale's table
// takes the value), or the one scale whose converter left the record out.
enum class Refuser { ActiveScales, ThisScale };

// A value as a refusal quotes it: in double quotes, line breaks and other
// control characters as the log shows them (visibleText: "<LF>", "<HT>"),
// cut after 40 characters with "…".
std::string quoteValue(std::string_view utf8);

// A price or tax held in hundredths (as the article table holds it) in the
// delivery's form: "-34.50", "0.05". Nothing readable: the text as it is.
std::string kroner(std::string_view hundredths);

// ---- the import's refusals

std::string pluMissing();
std::string pluNotANumber(std::string_view plu);
std::string pluTooLong(std::string_view plu, std::size_t maxDigits);
std::string unknownCommandType(std::string_view type);
// A number of the delivery that its table field cannot read: `element` and
// the value as delivered.
std::string notANumber(std::string_view element, std::string_view value);
std::string tooManyDecimals(std::string_view element, std::string_view value, int decimals);
std::string notWhole(std::string_view element, std::string_view value);
std::string tooManyDigits(std::string_view element, std::string_view value, int maxDigits);
// The tax against the price, both as delivered (an empty one counts as 0).
std::string taxAbovePrice(std::string_view price, std::string_view tax);
std::string taxBelowZero(std::string_view tax);
// A tax larger in size than a price below 0.
std::string taxLargerThanPrice(std::string_view price, std::string_view tax);

// ---- a value no scale, or this scale, can take

// Delivered texts that together have `characters` where at most `limit`
// fit (never below 0).
std::string textTooLong(const std::vector<DeliveredValue>& values, std::size_t characters, long long limit,
                        Refuser who);
// A number outside what the field takes, `low` to `high` in the delivery's
// form (with `unit`, such as "kroner", when it has one). `made` names a value
// the driver makes of the delivered ones ("pris uten mva. -27.60"); empty
// when the value is the delivered one itself.
std::string numberOutOfRange(const std::vector<DeliveredValue>& values, std::string_view made,
                             std::string_view low, std::string_view high, std::string_view unit, Refuser who);
// A number too large for the field, where the field's range is not known.
std::string numberTooLarge(const std::vector<DeliveredValue>& values, std::string_view made, Refuser who);
// A value the scale's converter refused for a reason with no words of our
// own: the delivered elements, and the converter's reason as it gave it.
std::string valueNotTaken(const std::vector<DeliveredValue>& values, std::string_view reason);
// Added to a scale's refusal of one of an article's texts: the article's
// record and its other texts reached the scale.
std::string restOfArticleWent();
// Added in its place where the scale left out more of the article: what of
// the rest reached it, the article's record (with its price) when `record`
// and the texts numbered `texts`; that nothing did, when neither.
std::string partOfArticleWent(bool record, const std::vector<int>& texts);

// The delivered elements and their values, joined: `norX "a", norY "b"
// og norZ 1.00`.
std::string namedValues(const std::vector<DeliveredValue>& values);

}  // namespace korcom
