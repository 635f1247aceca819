// The scale's character-set tables and their conversions.
#include "qd/qdc_charset.h"

#include <array>

namespace {

using Table16 = std::array<u16, 768>;
using Table8 = std::array<u8, 256>;

// Table 0, page 0, codes 0x80 to 0xFF.
constexpr u16 kPage0[128] = {
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,  // 0x80
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,  //
    0x0000, 0x0000, 0x0000, 0x20AC, 0xE000, 0xE10E, 0xE10F, 0xE110,  // 0x90
    0xE111, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,  //
    0xEE00, 0x00A1, 0x00A2, 0x00A3, 0xE004, 0xE003, 0xE10D, 0xE112,  // 0xA0
    0xE113, 0x00A9, 0x00AA, 0x25C7, 0xE001, 0xE114, 0x00AE, 0xE115,  //
    0x00B0, 0x215B, 0x00BC, 0x215C, 0x00BD, 0x215D, 0x00BE, 0x215E,  // 0xB0
    0xE007, 0xE008, 0x00BA, 0x212E, 0x221A, 0xE005, 0xE006, 0x00BF,  //
    0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7,  // 0xC0
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,  //
    0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x01E6,  // 0xD0
    0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF,  //
    0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7,  // 0xE0
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF,  //
    0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x015E,  // 0xF0
    0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF,  //
};

// The other pages are the scale's sets for other alphabets; of them only the
// places below are known. A place left 0 converts as "no equivalent".
struct Place {
  int page;
  int code;
  u16 unicode;
};
constexpr Place kOtherPages[] = {
    // Cyrillic page with the German letters at their Latin-1 places.
    {1, 0x93, 0x20AC},
    {1, 0xAA, 0x2116},
    {1, 0xC0, 0x0411},
    {1, 0xE0, 0x0431},
    {1, 0xC4, 0x00C4},
    {1, 0xD6, 0x00D6},
    {1, 0xDC, 0x00DC},
    {1, 0xE4, 0x00E4},
    {1, 0xF6, 0x00F6},
    {1, 0xFC, 0x00FC},
    {1, 0xDF, 0x00DF},
    // Central European Latin.
    {2, 0x93, 0x20AC},
    {2, 0xC0, 0x0104},
    {2, 0xC8, 0x00C9},
    {2, 0xCC, 0x0141},
    {2, 0x97, 0x0116},
    {2, 0x98, 0x012E},
    {2, 0x99, 0x0172},
    {2, 0x9A, 0x016A},
    // Greek.
    {3, 0x93, 0x20AC},
    {3, 0xE0, 0x03B1},
    // Turkish, Romanian and Baltic.
    {4, 0x93, 0x20AC},
    {4, 0xC4, 0x0130},
    {4, 0xE5, 0x0131}};

Table16 make_table16(int id) {
  Table16 t{};
  for (int c = 0; c < 128; ++c) t[static_cast<size_t>(c)] = static_cast<u16>(c);
  for (int c = 0; c < 128; ++c) t[static_cast<size_t>(128 + c)] = kPage0[c];
  for (int c = 0; c < 16; ++c) t[static_cast<size_t>(3 * 128 + 0xC0 + c)] = static_cast<u16>(0x0391 + c);
  for (const Place& p : kOtherPages) t[static_cast<size_t>(p.page * 128 + p.code)] = p.unicode;
  if (id == 1) {  // table 1 differs in single places
    for (int page = 0; page <= 1; ++page)
      for (int c = 0; c < 3; ++c)
        t[static_cast<size_t>(page * 128 + 0x90 + c)] = static_cast<u16>(0xE009 + c);
    t[0xD7] = 0;
  }
  return t;
}

const Table16 kTable0 = make_table16(0);
const Table16 kTable1 = make_table16(1);

// Scale page 0 to Windows-1252; 0x01 marks a code without such a byte.
Table8 make_map8() {
  Table8 t{};
  for (int c = 0; c < 256; ++c) t[static_cast<size_t>(c)] = static_cast<u8>(c);
  for (int c = 0x80; c < 0xC0; ++c) t[static_cast<size_t>(c)] = 0x01;
  const int keep[] = {0xA1, 0xA2, 0xA3, 0xA9, 0xAA, 0xAE, 0xB0, 0xBA, 0xBF};
  for (int c : keep) t[static_cast<size_t>(c)] = static_cast<u8>(c);
  t[0x93] = 0x80;
  t[0xB2] = 0xBC;
  t[0xB4] = 0xBD;
  t[0xB6] = 0xBE;
  t[0xBC] = 0xD7;
  t[0xD7] = 0x01;
  t[0xF7] = 0x01;
  return t;
}

Table8 make_identity() {
  Table8 t{};
  for (int c = 0; c < 256; ++c) t[static_cast<size_t>(c)] = static_cast<u8>(c);
  return t;
}

const Table8 kMap8 = make_map8();
const Table8 kIdentity8 = make_identity();

}  // namespace

const u16* cp_table16(int id) {
  return id == 0 ? kTable0.data() : (id == 1 ? kTable1.data() : nullptr);
}

u16 cp_to_ucs(u8 code, int id, int page, u16& out) {
  const u16* t = cp_table16(id);
  if (t == nullptr || (code >= 128 && (page < 0 || page > 4))) return CP_NOTABLE;
  out = code < 128 ? t[code] : t[page * 128 + code];
  return out == 0 ? CP_NOEQUIV : CP_OK;
}

u16 cp_str_to_ucs(const char* text, int id, int page, u16* out, std::size_t capacity, int* count,
                  u16 replacement) {
  const int limit = (count != nullptr && *count > 0) ? *count : -1;
  int written = 0;
  u16 result = CP_OK;
  if (out == nullptr || capacity == 0 || text == nullptr) {
    if (count) *count = 0;
    return CP_NOTABLE;
  }
  for (const char* p = text;
       *p != '\0' && written != limit && static_cast<std::size_t>(written) + 1 < capacity; ++p) {
    u16 u = 0;
    const u16 rc = cp_to_ucs(static_cast<u8>(*p), id, page, u);
    if (rc == CP_NOTABLE) {
      result = rc;
      break;
    }
    if (rc == CP_NOEQUIV) {
      u = replacement != 0 ? replacement : 0x0020;
      result = CP_NOEQUIV;
    }
    out[written++] = u;
  }
  out[written] = 0;
  if (count) *count = written;
  return result;
}

u16 ucs_to_cp(u16 unicode, int id, int page, u8& out) {
  const u16* t = cp_table16(id);
  if (t == nullptr || page < 0 || page > 4) return CP_NOTABLE;
  if (unicode < 128) {
    out = static_cast<u8>(t[unicode]);
    return CP_OK;
  }
  for (int i = 0; i < 128; ++i) {
    if (t[page * 128 + 128 + i] == unicode) {
      out = static_cast<u8>(128 + i);
      return CP_OK;
    }
  }
  return CP_NOEQUIV;
}

const u8* cp_table8(int kind, int page) {
  if (kind < 0 || kind > 1 || page < 0 || page > 4) return nullptr;
  return (page == 0 || page == 2) ? kMap8.data() : kIdentity8.data();
}

u16 cp_map8(u8 code, int kind, int page, u8& out) {
  const u8* t = cp_table8(kind, page);
  if (t == nullptr) return CP_NOTABLE;
  out = t[code];
  return CP_OK;
}

u16 cp_unmap8(u8 byte, int kind, int page, u8& out) {
  const u8* t = cp_table8(kind, page);
  if (t == nullptr) return CP_NOTABLE;
  if (byte < 128) {
    out = t[byte];
    return CP_OK;
  }
  for (int i = 0; i < 128; ++i) {
    if (t[128 + i] == byte) {
      out = static_cast<u8>(128 + i);
      return CP_OK;
    }
  }
  return CP_NOEQUIV;
}
