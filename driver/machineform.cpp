#include "machineform.h"

namespace korcom {

namespace {

// Takes one attribute `name="value"` from the front of `t`; the value holds
// no quote or angle bracket.
std::optional<std::string_view> attribute(std::string_view& t, std::string_view name) {
  if (!t.starts_with(name) || t.substr(name.size(), 2) != "=\"") return std::nullopt;
  const std::string_view rest = t.substr(name.size() + 2);
  const std::size_t end = rest.find_first_of("\"<>");
  if (end == std::string_view::npos || rest[end] != '"') return std::nullopt;
  t = rest.substr(end + 1);
  return rest.substr(0, end);
}

// Takes one whole product element from the front of `t`. Its text runs to
// the first "</product>": an older transfer program writes it unescaped.
bool product(std::string_view& t) {
  const std::optional<ProductTag> tag = productTag(t);
  if (!tag) return false;
  const std::size_t end = t.find(kProductEnd, tag->length);
  if (end == std::string_view::npos) return false;
  t.remove_prefix(end + kProductEnd.size());
  return true;
}

}  // namespace

std::optional<ProductTag> productTag(std::string_view t) {
  std::string_view rest = t;
  if (!rest.starts_with(kProductTagStart)) return std::nullopt;
  rest.remove_prefix(kProductTagStart.size());
  const std::optional<std::string_view> number = attribute(rest, "number");
  if (!number || !rest.starts_with(' ')) return std::nullopt;
  rest.remove_prefix(1);
  const std::optional<std::string_view> result = attribute(rest, "result");
  if (!result || !rest.starts_with('>')) return std::nullopt;
  return ProductTag{*number, *result, t.size() - rest.size() + 1};
}

std::string productStart(std::string_view number, std::string_view result) {
  std::string tag(kProductTagStart);
  tag.append("number=\"").append(number).append("\" result=\"").append(result).append("\">");
  return tag;
}

std::string productElement(std::string_view number, std::string_view result, std::string_view text) {
  return productStart(number, result).append(text).append(kProductEnd);
}

namespace {
constexpr std::string_view kMachineNameStart = "<machine name=\"", kMachineNameEnd = "\">";
}  // namespace

std::string machineStart(std::string_view name) {
  std::string line(kMachineNameStart);
  line.append(name).append(kMachineNameEnd).append("\r\n");
  return line;
}

std::optional<std::string_view> machineName(std::string_view line) {
  constexpr std::string_view kStart = kMachineNameStart, kEnd = kMachineNameEnd;
  if (line.size() < kStart.size() + kEnd.size() || !line.starts_with(kStart) || !line.ends_with(kEnd))
    return std::nullopt;
  const std::string_view name = line.substr(kStart.size(), line.size() - kStart.size() - kEnd.size());
  // A carriage return would end the line in the answer: no transfer program
  // writes one into a name.
  if (name.find('\r') != std::string_view::npos) return std::nullopt;
  return name;
}

bool MachineForm::take(std::string_view line) {
  switch (at_) {
    case At::Before:
      if (!machineName(line)) return false;
      at_ = At::Machine;
      return true;
    case At::Machine:
      if (line == kProductsStart && !hadProducts_) {
        at_ = At::Products;
        hadProducts_ = true;
        return true;
      }
      if (line != kMachineEnd) return false;
      at_ = At::Closed;
      return true;
    case At::Products: {
      // Products one after the other, then "</products>"; a line of
      // products alone continues on the next line.
      std::string_view rest = line;
      bool any = false;
      while (!rest.empty() && rest != kProductsEnd) {
        if (!product(rest)) return false;
        any = true;
      }
      if (rest == kProductsEnd) {
        at_ = At::Machine;
        return true;
      }
      return any;
    }
    case At::Closed:
      return false;
  }
  return false;
}

}  // namespace korcom
