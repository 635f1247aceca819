// Arbitrary bytes as a device's answer file, read as the exchange reads
// it: header, records, fields with QUIT, ELEV and ETEX. Every outcome is a
// result code and a level; nothing is read or written out of bounds.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "transport/ftp/qdtrftp.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::vector<std::uint8_t> copy(data, data + size);
  std::FILE* f = fmemopen(copy.data(), copy.size(), "rb");
  if (!f) return 0;
  static auto ans = std::make_unique<ftp_answer>();
  xml_doc doc;
  xml_docinit(doc, f, "fuzz", 0, true, 0, nullptr);
  bool other = false;
  const u16 level = ftp_read_answer(doc, "PLST  ", *ans, other);
  if (level > 6 || ans->text.size() > 228 || ans->fidx > FTP_MAXFIELDS || ans->r_widx > FTP_BUFSIZE)
    __builtin_trap();
  std::fclose(f);
  return 0;
}
