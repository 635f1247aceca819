// The lines of a scale's machine element as its transfer program writes it
// into its fragment: the machine line, "<products>", the products on one
// line closed by "</products>", and "</machine>". Any other line (besides
// the converter's refusal lines behind the element) comes from a broken
// program and must not reach the answer file.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace korcom {

// The element's fixed tags, as the transfer program writes them and the
// answer file carries them.
inline constexpr std::string_view kProductsStart = "<products>", kProductsEnd = "</products>",
                                  kProductTagStart = "<product ", kProductEnd = "</product>",
                                  kMachineEnd = "</machine>";

// The start tag of a product as a transfer program writes it,
// `<product number="N" result="R">`, neither value holding a quote or an
// angle bracket.
struct ProductTag {
  std::string_view number;
  std::string_view result;
  std::size_t length = 0;  // of the whole tag
};

// The product start tag at the front of `t`; nothing when `t` does not begin
// with one. Looks at each character once at most.
std::optional<ProductTag> productTag(std::string_view t);

// The start tag productTag reads, written: the values as given (the caller
// has made them safe).
std::string productStart(std::string_view number, std::string_view result);

// A whole product element on its line: the start tag, `text` as given (made
// safe by the caller) and kProductEnd.
std::string productElement(std::string_view number, std::string_view result, std::string_view text);

// A machine line with its line end, `<machine name="NAME">` CR LF: the name
// as given (made safe by the caller).
std::string machineStart(std::string_view name);

// The name of a machine line `<machine name="NAME">` (the whole line), the
// name without a carriage return; nothing when `line` is none.
std::optional<std::string_view> machineName(std::string_view line);

class MachineForm {
 public:
  // Where the lines taken so far have left the element.
  enum class At { Before, Machine, Products, Closed };

  // Takes `line` (without its line end) when it is the element's next line;
  // false, and nothing changes, when it is not.
  bool take(std::string_view line);
  At at() const { return at_; }
  // Whether the element holds a products element (open or closed).
  bool hadProducts() const { return hadProducts_; }

 private:
  At at_ = At::Before;
  bool hadProducts_ = false;
};

}  // namespace korcom
