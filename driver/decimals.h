// Decimal numbers as the delivery writes them, read into whole numbers of
// hundredths or units: the import reads the article's numbers so, and the
// width check's refusals give the delivered values back in the same terms.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korcom {

// The text without the blanks (spaces) around it. A tab is no blank: a
// delivered value that holds one is read as it came.
std::string trimBlanks(std::string_view t);

// A decimal number ("12.5", "-3,25", "+0005") read as a whole number of
// 10^-decimals: blanks around it, an optional sign, digits with at most one
// decimal point or comma. Places beyond `decimals` are rounded half away
// from zero on the first of them, or, without `rounds`, must be zeros.
struct ScaledDecimal {
  enum class Kind { Value, NoNumber, NotWhole, TooLong } kind = Kind::NoNumber;
  long long value = 0;
};
ScaledDecimal readDecimal(std::string_view text, int decimals, bool rounds);

// A decimal number ("12.5", "-3,25") scaled by 10^decimals and rounded half
// away from zero: ("12.5", 2) gives 1250, ("2.6", 0) gives 3. Nothing when
// the text is no plain decimal number.
std::optional<long long> scaledDecimal(std::string_view text, int decimals);

}  // namespace korcom
