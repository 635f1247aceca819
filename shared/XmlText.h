// Text for the XML files the driver writes and the answer fragments the
// transfer program hands it.
#pragma once

#include <string>
#include <string_view>

namespace korvell::shared {

// How tab, line feed and carriage return come out.
enum class XmlLineEnds {
  Keep,          // as they are: an element's text keeps its lines
  AsReferences,  // as &#9; &#10; &#13;: a line of its own stays one line
};

// Character data or an attribute value from UTF-8: & < > " escaped;
// characters outside ISO-8859-1 as numeric references, so that the text is
// well-formed under any of the declarations the files carry; other control
// characters, which XML does not allow, and a broken UTF-8 sequence as "?".
std::string xmlText(std::string_view utf8, XmlLineEnds lineEnds = XmlLineEnds::Keep);

}  // namespace korvell::shared
