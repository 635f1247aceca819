#include "core/qdc_codes.h"

namespace {
struct CodeEntry {
  std::uint16_t number;
  const char* name;
  const char* text;
};
constexpr CodeEntry kCodes[] = {
#define QDC_CODE_ENTRY(name, number, text) {number, #name, text},
    QDC_RESULT_CODES(QDC_CODE_ENTRY)
#undef QDC_CODE_ENTRY
};

const CodeEntry* find(std::uint16_t code) {
  for (const CodeEntry& e : kCodes)
    if (e.number == code) return &e;
  return nullptr;
}
}  // namespace

const char* qdc_strerror(std::uint16_t code) {
  if (code == 0) return "no error";
  const CodeEntry* e = find(code);
  return e ? e->text : "unknown result code";
}

const char* qdc_codename(std::uint16_t code) {
  const CodeEntry* e = find(code);
  return e ? e->name : nullptr;
}
