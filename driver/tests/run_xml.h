// Whether a file is well-formed XML under the encoding it declares, as an
// outside reader (libxml2) takes it.
#pragma once

#include <libxml/parser.h>

#include <filesystem>

namespace testing_korcom {

inline bool wellFormedXml(const std::filesystem::path& f) {
  xmlDocPtr doc = xmlReadFile(f.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (!doc) return false;
  xmlFreeDoc(doc);
  return true;
}

}  // namespace testing_korcom
