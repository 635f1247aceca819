// Reading the zq_xmlfile exchange file by byte patterns inside bounded
// windows: the head check, header elements, records one after the other.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "qd/qdc_charset.h"
#include "transport/ftp/zq_xmlfile.h"

namespace {

constexpr int kPatternMax = 499;

int unit_of(const xml_doc& doc) {
  return xml_wide(doc.kind) ? 2 : 1;
}

// An ASCII pattern in the file's encoding.
u16 encode_pattern(const xml_doc& doc, const char* text, std::vector<unsigned char>& out) {
  const std::size_t n = std::strlen(text);
  if (n < 1 || n > kPatternMax) return XML_ESIZE;
  out.assign(n * 2, 0);
  xml_val src{static_cast<u16>(n), static_cast<u16>(n),
              reinterpret_cast<unsigned char*>(const_cast<char*>(text))};
  xml_val dst{static_cast<u16>(out.size()), 0, out.data()};
  const u16 rc = xml_encode(doc, src, dst);
  out.resize(dst.len);
  return rc;
}

u16 seek(xml_doc& doc, i32 pos) {
  return pos >= 0 && doc.file && std::fseek(doc.file, pos, SEEK_SET) == 0 ? XML_OK : XML_EIO;
}

u16 find_pattern(xml_doc& doc, const char* text, i32& from, i32& to) {
  std::vector<unsigned char> pat;
  const u16 rc = encode_pattern(doc, text, pat);
  if (rc != XML_OK) return rc;
  return xml_search(doc, from, to, pat.data(), static_cast<int>(pat.size()));
}

// The text between the next two double quotes in from..to.
u16 quoted(xml_doc& doc, i32 from, i32 to, char* out, std::size_t size, std::size_t& len) {
  unsigned char buf[60];
  xml_val v{sizeof buf, 0, buf};
  xml_range r;
  r.start = "\"";
  r.end = "\"";
  r.from = from;
  r.to = to;
  const u16 rc = xml_find(doc, 1, r, &v);
  if (rc == XML_ESIZE) {  // longer than any value the head takes
    len = sizeof buf + 1;
    return XML_OK;
  }
  if (rc != XML_OK) return rc;
  len = v.len;
  if (len < size) {
    std::memcpy(out, buf, len);
    out[len] = 0;
  }
  return XML_OK;
}

// Finds text in from..to; a window whose end is not above its start gives 3.
u16 window_find(xml_doc& doc, const char* text, i32 from, i32 to, i32& match_from, i32& match_to) {
  if (to <= from) return XML_ENOTFOUND;
  match_from = from;
  match_to = to;
  return find_pattern(doc, text, match_from, match_to);
}

int hex_digit(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A reference starting at text[0] == '&': the character it stands for and
// its length, or false when the '&' is a plain character.
bool reference(const unsigned char* text, std::size_t avail, unsigned char& out, std::size_t& used) {
  static const struct {
    const char* name;
    char c;
  } named[] = {{"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&apos;", '\''}, {"&quot;", '"'}};
  for (const auto& n : named) {
    const std::size_t len = std::strlen(n.name);
    if (avail >= len && std::memcmp(text, n.name, len) == 0) {
      out = static_cast<unsigned char>(n.c);
      used = len;
      return true;
    }
  }
  if (avail < 3 || text[1] != '#') return false;
  const bool hex = text[2] == 'x';
  const std::size_t digits_at = hex ? 3 : 2;
  // The ';' must come within the 10 characters after the '&'.
  std::size_t semi = 0;
  for (std::size_t i = 1; i <= 10 && i < avail; ++i) {
    if (text[i] == ';') {
      semi = i;
      break;
    }
  }
  if (semi < digits_at + 1) return false;  // none, or no digits
  // Only the last 3 decimal or 2 hexadecimal digits count, read backwards.
  const int base = hex ? 16 : 10;
  const std::size_t keep = hex ? 2 : 3;
  unsigned value = 0, scale = 1;
  for (std::size_t i = semi, k = 0; i-- > digits_at;) {
    const int d = hex ? hex_digit(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
    if (d < 0) return false;
    if (k++ < keep) {
      value += static_cast<unsigned>(d) * scale;
      scale *= static_cast<unsigned>(base);
    }
  }
  out = static_cast<unsigned char>(value % 256);
  used = semi + 1;
  return true;
}

}  // namespace

u16 xml_search(xml_doc& doc, i32& from, i32& to, const unsigned char* pattern, int n) {
  if (n < 1) return XML_ENOTFOUND;
  if (seek(doc, from) != XML_OK) return XML_EIO;
  // A streaming substring search (prefix table), so that a match beginning
  // inside a broken partial match is still found.
  std::vector<int> fail(static_cast<std::size_t>(n), 0);
  for (int i = 1, k = 0; i < n; ++i) {
    while (k > 0 && pattern[i] != pattern[k]) k = fail[static_cast<std::size_t>(k - 1)];
    if (pattern[i] == pattern[k]) ++k;
    fail[static_cast<std::size_t>(i)] = k;
  }
  int matched = 0;
  for (i32 pos = from; pos <= to; ++pos) {
    const int c = std::fgetc(doc.file);
    if (c == EOF) return XML_EIO;
    while (matched > 0 && c != pattern[matched]) matched = fail[static_cast<std::size_t>(matched - 1)];
    if (c == pattern[matched]) ++matched;
    if (matched == n) {
      from = pos - n + 1;
      to = pos;
      return XML_OK;
    }
  }
  return XML_ENOTFOUND;
}

u16 xml_find(xml_doc& doc, int mode, xml_range& range, xml_val* value) {
  range.found_from = range.from;
  range.found_to = range.to;
  i32 content_from = range.from, content_to = range.to;
  if (range.start && range.start[0]) {
    i32 f = range.from, t = range.to;
    const u16 rc = find_pattern(doc, range.start, f, t);
    if (rc != XML_OK) return rc;
    content_from = t + 1;
    range.found_from = f;
    range.found_to = content_from;
  }
  if (range.end && range.end[0]) {
    i32 f = content_from, t = range.to;
    const u16 rc = find_pattern(doc, range.end, f, t);
    if (rc != XML_OK) return rc;
    content_to = f - 1;
    range.found_to = t + 1;
  }
  if (mode == 1) {
    if (!value) return XML_ESIZE;
    value->len = 0;
    const std::int64_t n = static_cast<std::int64_t>(content_to) - content_from + 1;
    if (n < 1) return XML_OK;
    if (n > XML_CONTENTMAX) return XML_ENOTFOUND;
    std::vector<unsigned char> bytes;
    try {
      bytes.resize(static_cast<std::size_t>(n));
    } catch (const std::bad_alloc&) {
      return XML_ENOMEM;
    }
    if (seek(doc, content_from) != XML_OK) return XML_EIO;
    if (std::fread(bytes.data(), 1, bytes.size(), doc.file) != bytes.size()) return XML_EIO;
    const u16 rc = xml_decode(doc, bytes.data(), bytes.size(), *value);
    xml_unescape(*value);
    return rc;
  }
  if (mode == 2) {
    range.found_from = content_from;
    range.found_to = content_to;
  }
  return XML_OK;
}

u16 xml_element(xml_doc& doc, const char* name, xml_val& value) {
  value.len = 0;
  if (doc.head_start < 1 || doc.head_end <= doc.head_start) return XML_ENOHEAD;
  char open[XML_TAGMAX + 5], close[XML_TAGMAX + 5];
  u16 rc = xml_mktag(name, open, false);
  if (rc == XML_OK) rc = xml_mktag(name, close, true);
  if (rc != XML_OK) return rc;
  xml_range r;
  r.start = open;
  r.end = close;
  r.from = doc.head_start;
  r.to = doc.head_end - 1;
  return xml_find(doc, 1, r, &value);
}

u16 xml_findtag(xml_doc& doc, const char* path, i32 from, xml_range& range) {
  if (!path || !doc.file) return XML_ETAG;
  std::vector<std::string> parts;
  for (const char* p = path;;) {
    const char* slash = std::strchr(p, '/');
    const std::size_t n = slash ? static_cast<std::size_t>(slash - p) : std::strlen(p);
    if (n == 0 || n > XML_TAGMAX) return XML_ETAG;
    parts.emplace_back(p, n);
    if (!slash) break;
    p = slash + 1;
  }
  i32 lo = from;
  if (from < 0) {
    const long here = std::ftell(doc.file);
    if (here < 0 || here > INT32_MAX) return XML_EIO;
    lo = static_cast<i32>(here);
  }
  i32 hi = range.to > lo ? range.to : INT32_MAX;
  std::size_t i = 0;
  // From position 0 the first components may name the parts whose ranges
  // the head check stored.
  if (from == 0 && i < parts.size() && parts[i] == doc.root && doc.root_start > 0) {
    lo = doc.root_start;
    hi = doc.root_end - 1;
    ++i;
  }
  if (from == 0 && i < parts.size() && parts[i] == doc.head && doc.head_start > 0) {
    lo = doc.head_start, hi = doc.head_end - 1, ++i;
  } else if (from == 0 && i < parts.size() && parts[i] == doc.data && doc.data_start > 0) {
    lo = doc.data_start, hi = doc.data_end - 1, ++i;
  }
  const bool outside_data = from == 0 && doc.data_start > 0 && i == 0;
  for (; i < parts.size(); ++i) {
    char open[XML_TAGMAX + 5], close[XML_TAGMAX + 5];
    xml_mktag(parts[i].c_str(), open, false);
    xml_mktag(parts[i].c_str(), close, true);
    xml_range r;
    r.start = open;
    r.end = close;
    r.from = lo;
    r.to = hi;
    u16 rc;
    if (outside_data) {
      // Records must not be taken for header elements: before the data part
      // first, then behind it.
      r.to = std::min(hi, doc.data_start - 1);
      rc = xml_find(doc, 2, r, nullptr);
      if (rc != XML_OK) {
        r.from = std::max(lo, doc.data_end);
        r.to = hi;
        rc = xml_find(doc, 2, r, nullptr);
      }
    } else {
      rc = xml_find(doc, 2, r, nullptr);
    }
    if (rc != XML_OK) return rc;
    lo = r.found_from;
    hi = r.found_to;
  }
  range.found_from = lo;
  range.found_to = hi;
  return hi < lo ? XML_EEMPTY : XML_OK;
}

u16 xml_readhead(xml_doc& doc) {
  if (!doc.file || std::fseek(doc.file, 0, SEEK_END) != 0) return XML_EIO;
  const long end = std::ftell(doc.file);
  if (end < 0 || end > INT32_MAX) return XML_EIO;
  const i32 size = static_cast<i32>(end);
  unsigned char mark[3];
  if (seek(doc, 0) != XML_OK || std::fread(mark, 1, 3, doc.file) != 3) return XML_EIO;
  if (mark[0] == 0xFE && mark[1] == 0xFF)
    doc.kind = XML_KIND_UTF16BE;
  else if (mark[0] == 0xFF && mark[1] == 0xFE)
    doc.kind = XML_KIND_UTF16LE;
  else if (mark[0] == 0xFE && mark[1] == 0xBB && mark[2] == 0xBF)
    doc.kind = XML_KIND_8BITMARK;
  else
    doc.kind = XML_KIND_8BIT;

  i32 f, t;
  u16 rc = window_find(doc, "<?xml", 0, 100, f, t);
  if (rc != XML_OK) return rc;
  const i32 inside = t + 1;
  rc = window_find(doc, "?>", inside, inside + 200, f, t);
  if (rc != XML_OK) return rc;
  const i32 inside_end = f - 1;
  const i32 after_decl = t + 1;
  if (inside_end < inside) return XML_ENOTFOUND;

  rc = window_find(doc, "version", inside, inside_end, f, t);
  if (rc != XML_OK) return rc;
  std::size_t len = 0;
  rc = quoted(doc, t + 1, inside_end, doc.version, sizeof doc.version, len);
  if (rc != XML_OK) return rc;
  if (len == 0 || len > 19) return XML_ENOTFOUND;

  if (window_find(doc, "encoding", inside, inside_end, f, t) == XML_OK) {
    char name[60];
    if (quoted(doc, t + 1, inside_end, name, sizeof name, len) == XML_OK && len >= 2 && len <= 28)
      std::memcpy(doc.encoding, name, len + 1);
  }
  doc.standalone = 1;
  if (window_find(doc, "standalone", inside, inside_end, f, t) == XML_OK) {
    char text[60] = {};
    doc.standalone =
        quoted(doc, t + 1, inside_end, text, sizeof text, len) == XML_OK && std::strstr(text, "yes");
  }

  const i32 head_limit = std::min<i32>(2000, size);
  rc = window_find(doc, "<zq_xmlfile>", after_decl, head_limit, f, t);
  if (rc != XML_OK) return rc;
  doc.root_start = t + 1;
  if (doc.root_start >= head_limit) return XML_OK;  // no room for a header

  rc = window_find(doc, "<zq_header>", doc.root_start, head_limit, f, t);
  if (rc != XML_OK) return rc;
  doc.head_start = t + 1;
  rc = window_find(doc, "</zq_header>", doc.head_start, std::min(doc.head_start + 5000, size), f, t);
  if (rc != XML_OK) return rc;
  doc.head_end = f;
  const i32 after_head = t + 1;

  i32 root_from;
  rc = window_find(doc, "<zq_data>", after_head, std::min(after_head + 2000, size), f, t);
  if (rc == XML_OK) {
    doc.data_start = doc.rec_start = doc.rec_end = t + 1;
    rc = window_find(doc, "</zq_data>", std::max(doc.data_start, size - 1000), size, f, t);
    if (rc != XML_OK) return rc;
    doc.data_end = f;
    root_from = t + 1;
  } else {
    // A file without data part is allowed.
    root_from = std::max(after_head, size - 1000);
  }
  rc = window_find(doc, "</zq_xmlfile>", root_from, size, f, t);
  if (rc != XML_OK) return rc;
  doc.root_end = f;
  return XML_OK;
}

u16 xml_readrec(xml_doc& doc, bool with_header, int start_mode, xml_val& value) {
  value.len = 0;
  if (value.cap < (with_header ? 13 : 2)) return XML_ESIZE;
  const int unit = unit_of(doc);
  const i32 smallest = 13 * unit;  // "<zq_r></zq_r>"
  if (doc.data_start < 1 || doc.data_end <= doc.data_start) return XML_EOF;

  i32 from = start_mode == XML_REC_FIRST   ? doc.data_start
             : start_mode == XML_REC_AGAIN ? doc.rec_start
                                           : doc.rec_end;
  const i32 to = doc.data_end - 1;
  if (unit == 2 && (from & 1)) ++from;
  if (from < doc.data_start || from > doc.data_end) return XML_ENOHEAD;

  u16 head_len = 0;
  if (with_header && start_mode == XML_REC_FIRST) {
    // "TTTTTT" ESC command "nn" ESC: the table cut at its first control byte.
    unsigned char* p = value.p;
    bool cut = false;
    for (int i = 0; i < 6; ++i) {
      const unsigned char c = static_cast<unsigned char>(doc.rh_table[i]);
      if (c < 32) cut = true;
      *p++ = cut ? ' ' : c;
    }
    *p++ = 27;
    *p++ = static_cast<unsigned char>(doc.rh_cmd);
    const bool one_digit = doc.rh_scale[1] < '0' || doc.rh_scale[1] > '9';
    *p++ = one_digit ? '0' : static_cast<unsigned char>(doc.rh_scale[0]);
    *p++ =
        one_digit ? static_cast<unsigned char>(doc.rh_scale[0]) : static_cast<unsigned char>(doc.rh_scale[1]);
    *p++ = 27;
    head_len = XML_RECHEAD;
  }
  if (to - from + 1 <= smallest) {
    value.len = head_len;
    return head_len ? XML_OK : XML_EOF;
  }

  xml_range r;
  for (;;) {
    r.to = to;
    const u16 rc = xml_findtag(doc, "zq_r", from, r);
    if (rc == XML_EEMPTY) {  // an empty element: go on behind its end tag
      from = r.found_from + 7 * unit;
      continue;
    }
    if (rc != XML_OK || r.found_to >= doc.data_end) {
      doc.rec_start = doc.rec_end = doc.data_end;
      return XML_EOF;
    }
    break;
  }
  const i32 content_from = r.found_from;
  i32 content_to = r.found_to;
  doc.rec_start = content_from - 6 * unit;
  doc.rec_end = content_to + 1 + 7 * unit;

  // A record longer than the value is cut to it and reported with 5.
  u16 result = XML_OK;
  const std::int64_t room = static_cast<std::int64_t>(value.cap) - head_len;
  const std::int64_t units = (static_cast<std::int64_t>(content_to) - content_from + 1) / unit;
  if (units > room) {
    content_to = static_cast<i32>(content_from + room * unit - 1);
    result = XML_ESIZE;
  }
  xml_val rest{static_cast<u16>(room), 0, value.p + head_len};
  xml_range c;
  c.from = content_from;
  c.to = content_to;
  const u16 rc = xml_find(doc, 1, c, &rest);
  value.len = static_cast<u16>(head_len + rest.len);
  return rc != XML_OK ? rc : result;
}

u16 xml_decode(const xml_doc& doc, const unsigned char* src, std::size_t n, xml_val& dst) {
  dst.len = 0;
  const bool wide = xml_wide(doc.kind);
  const std::size_t step = wide ? 2 : 1;
  for (std::size_t i = 0; i < n; i += step) {
    if (dst.len >= dst.cap) return XML_ESIZE;
    u8 c = ' ';
    u16 rc;
    if (wide) {
      if (i + 1 >= n) {  // half a character at the end: taken as one without equivalent
        dst.p[dst.len++] = ' ';
        break;
      }
      const u16 code = doc.kind == XML_KIND_UTF16BE ? static_cast<u16>(src[i] << 8 | src[i + 1])
                                                    : static_cast<u16>(src[i + 1] << 8 | src[i]);
      rc = ucs_to_cp(code, doc.codepage, 0, c);
    } else {
      rc = cp_unmap8(src[i], doc.codepage, 0, c);
    }
    if (rc == CP_NOEQUIV)
      c = ' ';
    else if (rc != CP_OK)
      return rc;
    dst.p[dst.len++] = c;
  }
  return XML_OK;
}

u16 xml_unescape(xml_val& value) {
  std::size_t w = 0;
  for (std::size_t r = 0; r < value.len;) {
    unsigned char c = value.p[r];
    std::size_t used = 1;
    if (c == '&') {
      unsigned char ref;
      std::size_t n;
      if (reference(value.p + r, value.len - r, ref, n)) {
        c = ref;
        used = n;
      }
    }
    value.p[w++] = c;
    r += used;
  }
  value.len = static_cast<u16>(w);
  return XML_OK;
}

u16 XMLCheckHeader(const char* filename, u16& data_kind) {
  std::FILE* f = std::fopen(filename, "rb");
  if (!f) return QDC_E_FOPEN;
  xml_doc doc;
  xml_docinit(doc, f, filename, 0, true, XML_KIND_8BIT, nullptr);
  const u16 rc = xml_readhead(doc);
  if (rc == XML_OK) data_kind = 3;
  std::fclose(f);
  return rc;
}
