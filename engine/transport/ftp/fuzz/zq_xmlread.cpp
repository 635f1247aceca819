// Arbitrary bytes as a device's answer file: the head check, the header
// elements and every record, in every start mode, must end with a result
// code and never read or write out of bounds.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "transport/ftp/ftp_xml.h"
#include "transport/ftp/zq_xmlfile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::vector<std::uint8_t> copy(data, data + size);
  std::FILE* f = fmemopen(copy.data(), copy.size(), "rb");
  if (!f) return 0;
  xml_doc doc;
  xml_docinit(doc, f, "fuzz", 0, true, 0, nullptr);
  if (xml_readhead(doc) == XML_OK) {
    unsigned char small[20];
    xml_val v{sizeof small, 0, small};
    for (const char* name : {"zq_table", "zq_cmd", "zq_id", "zqxml_vers"}) xml_element(doc, name, v);
    std::memcpy(doc.rh_table, "PLST\x01 ", 6);
    doc.rh_cmd = 's';
    doc.rh_scale[0] = '7';
    static unsigned char buf[FTP_BUFSIZE];
    xml_val rec{FTP_BUFSIZE, 0, buf};
    xml_val tiny{13, 0, buf};
    int mode = XML_REC_FIRST;
    for (int i = 0; i < 10000; ++i) {
      const u16 rc = xml_readrec(doc, mode == XML_REC_FIRST, mode, (i % 3) ? rec : tiny);
      if (rc == XML_EOF || (rc != XML_OK && rc != XML_ESIZE)) break;
      mode = (i % 5 == 4) ? XML_REC_AGAIN : XML_REC_NEXT;
      if (mode == XML_REC_AGAIN) xml_readrec(doc, false, XML_REC_NEXT, rec);  // never loops on one record
    }
    xml_range r;
    r.to = static_cast<i32>(size);
    xml_findtag(doc, "zq_xmlfile/zq_header/zq_id", 0, r);
    xml_findtag(doc, "zq_r/x", 0, r);
  }
  std::fclose(f);
  return 0;
}
