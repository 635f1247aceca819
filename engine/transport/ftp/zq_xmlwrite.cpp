// Writing the zq_xmlfile exchange file: encoding, escaping, tags, pieces.
#include <cstring>
#include <string>
#include <vector>

#include "qd/qdc_charset.h"
#include "transport/ftp/zq_xmlfile.h"

namespace {

void copy_text(char* dst, std::size_t size, const char* src) {
  std::size_t n = 0;
  while (src && src[n] && n + 1 < size) {
    dst[n] = src[n];
    ++n;
  }
  dst[n] = 0;
}

u16 write_bytes(std::FILE* f, const void* p, std::size_t n) {
  return std::fwrite(p, 1, n, f) == n ? XML_OK : XML_EIO;
}

// Converts text and writes it; the buffer takes the worst case of the file's
// encoding (two bytes per character for the 16-bit kinds).
u16 write_encoded(xml_doc& doc, const unsigned char* text, std::size_t n) {
  std::vector<unsigned char> out(n * 2 + 2);
  xml_val src{static_cast<u16>(n), static_cast<u16>(n), const_cast<unsigned char*>(text)};
  xml_val dst{static_cast<u16>(out.size()), 0, out.data()};
  const u16 rc = xml_encode(doc, src, dst);
  return rc != XML_OK ? rc : write_bytes(doc.file, out.data(), dst.len);
}

u16 write_text(xml_doc& doc, const std::string& text) {
  return write_encoded(doc, reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

}  // namespace

void xml_docinit(xml_doc& doc, std::FILE* file, const char* name, u16 codepage, bool reading, u16 kind,
                 const char* version) {
  doc = xml_doc{};
  copy_text(doc.name, sizeof doc.name, name);
  doc.file = file;
  copy_text(doc.root, sizeof doc.root, "zq_xmlfile");
  copy_text(doc.head, sizeof doc.head, "zq_header");
  copy_text(doc.data, sizeof doc.data, "zq_data");
  doc.codepage = codepage;
  if (!reading) {
    doc.kind = kind;
    copy_text(doc.version, sizeof doc.version, version);
    copy_text(doc.encoding, sizeof doc.encoding, "ISO-8859-1");
    doc.standalone = 1;
  }
}

u16 xml_mktag(const char* name, char* out, bool close) {
  if (!name || !name[0]) return XML_ETAG;
  std::size_t o = 0;
  out[o++] = '<';
  if (close) out[o++] = '/';
  int i = 0;
  for (; i < XML_TAGMAX && name[i]; ++i) out[o++] = name[i];
  out[o++] = '>';
  out[o] = 0;
  return name[i] ? XML_ETAG : XML_OK;
}

u16 xml_encode(const xml_doc& doc, const xml_val& src, xml_val& dst) {
  dst.len = 0;
  const bool wide = xml_wide(doc.kind);
  for (u16 i = 0; i < src.len; ++i) {
    const u8 c = src.p[i];
    if (wide) {
      if (dst.len + 2 > dst.cap) return XML_ESIZE;
      u16 ucs = 0;
      const u16 rc = cp_to_ucs(c, doc.codepage, 0, ucs);
      if (rc == CP_NOEQUIV)
        ucs = 0x0020;
      else if (rc != CP_OK)
        return rc;
      const u8 hi = static_cast<u8>(ucs >> 8), lo = static_cast<u8>(ucs & 0xFF);
      dst.p[dst.len++] = doc.kind == XML_KIND_UTF16BE ? hi : lo;
      dst.p[dst.len++] = doc.kind == XML_KIND_UTF16BE ? lo : hi;
    } else {
      if (dst.len + 1 > dst.cap) return XML_ESIZE;
      u8 b = 0;
      const u16 rc = cp_map8(c, doc.codepage, 0, b);
      if (rc == CP_NOEQUIV)
        b = ' ';
      else if (rc != CP_OK)
        return rc;
      dst.p[dst.len++] = b;
    }
  }
  return XML_OK;
}

u16 xml_escape(xml_val& value) {
  std::size_t extra = 0;
  for (u16 i = 0; i < value.len; ++i) {
    if (value.p[i] == '&')
      extra += 4;
    else if (value.p[i] == '<' || value.p[i] == '>')
      extra += 3;
  }
  if (extra == 0) return XML_OK;
  if (value.len + extra > value.cap) return XML_ESIZE;
  // From the end backwards, so the text can grow in place.
  std::size_t w = value.len + extra;
  for (std::size_t r = value.len; r-- > 0;) {
    const unsigned char c = value.p[r];
    const char* rep = c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : nullptr;
    if (!rep) {
      value.p[--w] = c;
      continue;
    }
    const std::size_t n = std::strlen(rep);
    w -= n;
    std::memcpy(value.p + w, rep, n);
  }
  value.len = static_cast<u16>(value.len + extra);
  return XML_OK;
}

u16 xml_write(xml_doc& doc, const char* name, int mode, const xml_val* value) {
  if (!doc.file || std::fseek(doc.file, 0, SEEK_END) != 0) return XML_EIO;
  const long size = std::ftell(doc.file);
  if (size < 0) return XML_EIO;

  if (mode == XML_W_DECL) {
    if (size > 0) return XML_EVALUE;
    static const unsigned char marks[4][3] = {{0}, {0xFE, 0xBB, 0xBF}, {0xFF, 0xFE}, {0xFE, 0xFF}};
    static const std::size_t mark_len[4] = {0, 3, 2, 2};
    if (doc.kind > XML_KIND_UTF16BE) return XML_EVALUE;
    u16 rc = write_bytes(doc.file, marks[doc.kind], mark_len[doc.kind]);
    if (rc != XML_OK) return rc;
    std::string decl =
        std::string("<?xml version=\"") + doc.version + "\" encoding=\"" + doc.encoding + "\" ";
    if (doc.standalone) decl += "standalone=\"yes\"";
    decl += "?>\n";
    rc = write_text(doc, decl);
    if (rc != XML_OK) return rc;
    doc.root_start = doc.root_end = doc.head_start = doc.head_end = 0;
    doc.data_start = doc.data_end = doc.rec_start = doc.rec_end = 0;
    return XML_OK;
  }
  if (mode < XML_W_OPEN || mode > XML_W_CLOSE) return XML_EVALUE;

  char tag[XML_TAGMAX + 5];
  if (mode != XML_W_COMMENT) {
    const u16 rc = xml_mktag(name, tag, mode == XML_W_CLOSE);
    if (rc != XML_OK) return rc;
  }
  if (mode == XML_W_OPEN || mode == XML_W_CLOSE) return write_text(doc, std::string(tag) + "\n");

  std::string text;
  if (mode == XML_W_ELEMENT) text = tag;
  const u16 len = value ? value->len : 0;
  if (mode == XML_W_COMMENT || len > 0) {
    if (len == 0 || len > XML_VALUEMAX) return XML_EVALUE;
    text.append(reinterpret_cast<const char*>(value->p), len);
  }
  if (mode == XML_W_ELEMENT) {
    char close[XML_TAGMAX + 5];
    xml_mktag(name, close, true);
    text += close;
  }
  text += '\n';
  return write_text(doc, text);
}
