#include "XmlText.h"

#include <gtest/gtest.h>

using korvell::shared::XmlLineEnds;
using korvell::shared::xmlText;

// The driver's element texts and the transfer program's one-line fragments
// differ only in how tab and line ends come out.
TEST(XmlText, EscapesMarkupKeepsLatin1AndReferencesTheRest) {
  struct Case {
    std::string in, kept, oneLine;
  };
  const Case cases[] = {
      {"Frukt & grønt", "Frukt &amp; grønt", "Frukt &amp; grønt"},
      {"<a href=\"x\">", "&lt;a href=&quot;x&quot;&gt;", "&lt;a href=&quot;x&quot;&gt;"},
      {"a\tb\r\nc", "a\tb\r\nc", "a&#9;b&#13;&#10;c"},
      {"pris 10 \u20AC \u03A9", "pris 10 &#8364; &#937;", "pris 10 &#8364; &#937;"},
      {"bell\x07", "bell?", "bell?"},
      {"brutt \xC3(", "brutt ?(", "brutt ?("},
      {"kort \xE2\x82", "kort ??", "kort ??"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(xmlText(c.in), c.kept) << c.in;
    EXPECT_EQ(xmlText(c.in, XmlLineEnds::AsReferences), c.oneLine) << c.in;
  }
}
