#include "machineform.h"

namespace korcom {

namespace {

constexpr std::string_view kProductsEnd = "</products>";

// Takes one attribute `name="value"` from the front of `t`; the value holds
// no quote or angle bracket.
bool attribute(std::string_view& t, std::string_view name) {
  if (!t.starts_with(name) || t.substr(name.size(), 2) != "=\"") return false;
  t.remove_prefix(name.size() + 2);
  const std::size_t end = t.find_first_of("\"<>");
  if (end == std::string_view::npos || t[end] != '"') return false;
  t.remove_prefix(end + 1);
  return true;
}

// Takes one whole product element from the front of `t`. Its text runs to
// the first "</product>": an older transfer program writes it unescaped.
bool product(std::string_view& t) {
  if (!t.starts_with("<product ")) return false;
  t.remove_prefix(9);
  if (!attribute(t, "number") || !t.starts_with(' ')) return false;
  t.remove_prefix(1);
  if (!attribute(t, "result") || !t.starts_with('>')) return false;
  const std::size_t end = t.find("</product>");
  if (end == std::string_view::npos) return false;
  t.remove_prefix(end + 10);
  return true;
}

}  // namespace

bool MachineForm::take(std::string_view line) {
  switch (at_) {
    case At::Before:
      if (!line.starts_with("<machine name=\"") || !line.ends_with("\">") || line.size() < 17) return false;
      at_ = At::Machine;
      return true;
    case At::Machine:
      if (line == "<products>" && !hadProducts_) {
        at_ = At::Products;
        hadProducts_ = true;
        return true;
      }
      if (line != "</machine>") return false;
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
