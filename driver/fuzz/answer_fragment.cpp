// Whatever bytes a transfer program leaves in SVAR_TMP.TXT, the answer file
// built from them must be well-formed XML.
#include <libxml/parser.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "answerfile.h"
#include "codepage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 64 * 1024) return 0;
  const std::string text =
      korvell::codepage::cp1252ToUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::string doc = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<machines>\r\n" +
                          korcom::wellFormedFragment(text) + "</machines>";
  xmlDocPtr x = xmlReadMemory(doc.data(), static_cast<int>(doc.size()), "answer.xml", nullptr,
                              XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (!x) std::abort();
  xmlFreeDoc(x);
  return 0;
}
