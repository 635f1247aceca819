#include "refusalwords.h"

#include "elements.h"
#include "log.h"
#include "textlength.h"

namespace korcom {

namespace {

// Characters of a quote before it is cut.
constexpr std::size_t kQuoteLength = 40;

std::string who(Refuser r) {
  return r == Refuser::ActiveScales ? "vektene" : "denne vekten";
}

std::string quoted(std::string_view element, std::string_view value) {
  return std::string(element) + " " + quoteValue(value);
}

DeliveredValue delivered(Element element, std::string_view value) {
  return {std::string(elementName(element)), std::string(value)};
}

// "a", "a og b", "a, b og c".
std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += i + 1 == parts.size() ? " og " : ", ";
    out += parts[i];
  }
  return out;
}

// "<named values> gir <made>, som" or "<named values>": the subject of a
// number's refusal.
std::string numberSubject(const std::vector<DeliveredValue>& values, std::string_view made) {
  if (made.empty()) return namedValues(values);
  return namedValues(values) + " gir " + std::string(made) + ", som";
}

}  // namespace

std::string quoteValue(std::string_view utf8) {
  // Line breaks and other control characters as the log shows them.
  const std::string visible = visibleText(utf8);
  const std::size_t shown = codePointPrefix(visible, kQuoteLength);
  return "\"" + visible.substr(0, shown) + (shown < visible.size() ? "…" : "") + "\"";
}

std::string kroner(std::string_view hundredths) {
  std::string_view t = hundredths;
  const bool negative = !t.empty() && t.front() == '-';
  if (negative) t.remove_prefix(1);
  if (t.empty() || t.size() > 18 || t.find_first_not_of("0123456789") != std::string_view::npos)
    return std::string(hundredths);
  std::string digits(t);
  if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
  std::string out =
      (negative ? "-" : "") + digits.substr(0, digits.size() - 2) + "." + digits.substr(digits.size() - 2);
  return out;
}

std::string pluMissing() {
  return std::string(elementName(Element::norPLU)) + " mangler";
}

std::string pluNotANumber(std::string_view plu) {
  return quoted(elementName(Element::norPLU), plu) + " er ikke et tall";
}

std::string pluTooLong(std::string_view plu, std::size_t maxDigits) {
  return quoted(elementName(Element::norPLU), plu) + " har " + std::to_string(plu.size()) +
         " sifre, vektene tar høyst " + std::to_string(maxDigits);
}

std::string unknownCommandType(std::string_view type) {
  return quoted(elementName(Element::documentCommandHeader), type) +
         " er ingen kjent kommandotype (ADD, CHANGE_BY_REFRESH eller DELETE)";
}

std::string notANumber(std::string_view element, std::string_view value) {
  return quoted(element, value) + " er ikke et tall";
}

std::string tooManyDecimals(std::string_view element, std::string_view value, int decimals) {
  return quoted(element, value) + " har mer enn " + std::to_string(decimals) +
         " desimaler; vektene tar kroner med høyst " + std::to_string(decimals) + " desimaler";
}

std::string notWhole(std::string_view element, std::string_view value) {
  return quoted(element, value) + " er ikke et heltall";
}

std::string tooManyDigits(std::string_view element, std::string_view value, int maxDigits) {
  return quoted(element, value) + " har mer enn " + std::to_string(maxDigits) + " sifre";
}

std::string taxAbovePrice(std::string_view price, std::string_view tax) {
  return namedValues({delivered(Element::taxAmount, tax)}) + " er større enn " +
         namedValues({delivered(Element::tradeItemPrice, price)});
}

std::string taxLargerThanPrice(std::string_view price, std::string_view tax) {
  return namedValues({delivered(Element::taxAmount, tax)}) + " er større i beløp enn " +
         namedValues({delivered(Element::tradeItemPrice, price)});
}

std::string taxBelowZero(std::string_view tax) {
  return quoted(elementName(Element::taxAmount), tax) + " er under 0";
}

std::string textTooLong(const std::vector<DeliveredValue>& values, std::size_t characters, long long limit,
                        Refuser r) {
  return namedValues(values) + (values.size() > 1 ? " har til sammen " : " har ") +
         std::to_string(characters) + " tegn, " + who(r) + " tar høyst " +
         std::to_string(limit < 0 ? 0 : limit);
}

std::string numberOutOfRange(const std::vector<DeliveredValue>& values, std::string_view made,
                             std::string_view low, std::string_view high, std::string_view unit, Refuser r) {
  return numberSubject(values, made) + " ligger utenfor det " + who(r) + " tar (" + std::string(low) +
         " til " + std::string(high) + (unit.empty() ? "" : " " + std::string(unit)) + ")";
}

std::string numberTooLarge(const std::vector<DeliveredValue>& values, std::string_view made, Refuser r) {
  return numberSubject(values, made) + " er for stor for " + who(r);
}

std::string valueNotTaken(const std::vector<DeliveredValue>& values, std::string_view reason) {
  return namedValues(values) + " tas ikke av denne vekten (" + std::string(reason) + ")";
}

std::string restOfArticleWent() {
  return "; resten av varen (pris og de andre tekstene) er sendt til vekten";
}

std::string partOfArticleWent(bool record, const std::vector<int>& texts) {
  std::vector<std::string> parts;
  if (record) parts.push_back("prisen");
  for (const int k : texts) parts.push_back("tekst " + std::to_string(k));
  if (parts.empty()) return "; ingenting annet av varen er sendt til vekten";
  return "; av resten av varen er bare " + joined(parts) + " sendt til vekten";
}

std::string namedValues(const std::vector<DeliveredValue>& values) {
  std::vector<std::string> parts;
  for (const DeliveredValue& v : values) {
    if (v.value.empty())
      parts.push_back(v.element + " (tom)");
    else
      parts.push_back(v.verbatim ? quoted(v.element, v.value) : v.element + " " + v.value);
  }
  return joined(parts);
}

}  // namespace korcom
