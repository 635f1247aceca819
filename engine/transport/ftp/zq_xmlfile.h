// The zq_xmlfile exchange file: one telegram per file, a header naming table,
// command and scale, and one "zq_r" element per record whose text is the
// record's ESC-ended telegram fields.
//
// The file is written and read byte by byte without an XML library: record
// texts hold ESC (not allowed in XML 1.0) and bytes of the scale's own
// character set, which an XML library would refuse or normalise. The reader
// finds elements by searching their tags as byte patterns, in the file's
// encoding, inside bounded windows of file positions.
//
// Layout as written (every line ends with LF alone):
//   [byte-order mark]<?xml version="1.0" encoding="ISO-8859-1" standalone="yes"?>
//   <!-- Kommentar -->
//   <zq_xmlfile>
//   <zq_header>
//   <zqxml_vers>1.0</zqxml_vers>
//   <zqcom_vers>9.16</zqcom_vers>
//   <zq_table>PLST</zq_table>
//   <zq_cmd>S</zq_cmd>
//   <zq_id>1</zq_id>
//   </zq_header>
//   <zq_data>
//   <zq_r>text</zq_r>          one line per record
//   </zq_data>
//   </zq_xmlfile>
#pragma once

#include <cstddef>
#include <cstdio>

#include "core/qdc_codes.h"
#include "qd/qdc_int64.h"

// Result codes of the writer and the reader; a file that cannot be opened or
// created gives the engine's QDC_E_FOPEN.
inline constexpr u16 XML_OK = 0;
inline constexpr u16 XML_EIO = 1;        // file position, read or write failure; end of file
inline constexpr u16 XML_ETAG = 2;       // tag name empty or longer than XML_TAGMAX
inline constexpr u16 XML_ENOTFOUND = 3;  // pattern or element not found, or a window exhausted
inline constexpr u16 XML_ENOHEAD = 4;    // the document has no header range
inline constexpr u16 XML_ESIZE = 5;      // a value does not fit
inline constexpr u16 XML_EEMPTY = 6;     // a path's range is empty
inline constexpr u16 XML_EVALUE = 7;     // declaration into a non-empty file; value length 0 or above 10000
inline constexpr u16 XML_ENOMEM = 8;     // no memory
inline constexpr u16 XML_EOF = 9;        // no further record

inline constexpr int XML_TAGMAX = 27;         // longest element name
inline constexpr int XML_VALUEMAX = 10000;    // longest value xml_write takes
inline constexpr int XML_CONTENTMAX = 65000;  // longest element content the reader takes
inline constexpr int XML_RECHEAD = 11;        // "TTTTTT" ESC cmd "nn" ESC before a record read with header

// Encoding kinds and their byte-order marks.
inline constexpr u16 XML_KIND_8BIT = 0;      // no mark, 8-bit characters
inline constexpr u16 XML_KIND_8BITMARK = 1;  // FE BB BF, 8-bit characters
inline constexpr u16 XML_KIND_UTF16LE = 2;   // FF FE, 16-bit characters, low byte first
inline constexpr u16 XML_KIND_UTF16BE = 3;   // FE FF, 16-bit characters, high byte first
inline bool xml_wide(u16 kind) {
  return kind == XML_KIND_UTF16LE || kind == XML_KIND_UTF16BE;
}

// A text: capacity, length and the bytes (not NUL-terminated).
struct xml_val {
  u16 cap = 0;
  u16 len = 0;
  unsigned char* p = nullptr;
};

// One open exchange file, shared by writer and reader.
struct xml_doc {
  char name[20] = {};  // for traces
  std::FILE* file = nullptr;
  u16 kind = XML_KIND_8BIT;
  char root[20] = {};
  i32 root_start = 0, root_end = 0;
  char head[20] = {};
  i32 head_start = 0, head_end = 0;
  char data[20] = {};
  i32 data_start = 0, data_end = 0;
  i32 rec_start = 0, rec_end = 0;  // the record read last
  char version[20] = {};
  char encoding[30] = {};
  u16 codepage = 0;
  u16 standalone = 0;
  // Prefix of a record read with header: table (blank-padded), command, scale.
  char rh_table[6] = {};
  char rh_cmd = 0;
  char rh_scale[2] = {};
};

// A search: start and end pattern (NUL-terminated; an empty end pattern means
// none), the window from..to (file positions, both inclusive), and what was
// found.
struct xml_range {
  const char* start = "";
  const char* end = "";
  i32 from = 0, to = 0;
  i32 found_from = 0, found_to = 0;
};

// ---- format and writer ----

// Clears and fills the document. For writing (reading false) also the
// encoding kind, the version (at most 19 characters), "ISO-8859-1" and
// standalone; for reading these come from the file.
void xml_docinit(xml_doc& doc, std::FILE* file, const char* name, u16 codepage, bool reading, u16 kind,
                 const char* version);
// "<name>" or, with close, "</name>" into out (room for XML_TAGMAX + 4).
u16 xml_mktag(const char* name, char* out, bool close);
// Text of the scale's character set into the file's encoding.
u16 xml_encode(const xml_doc& doc, const xml_val& src, xml_val& dst);
// & < > escaped in place; XML_ESIZE (value unchanged) when it would not fit.
u16 xml_escape(xml_val& value);
// Modes of xml_write.
inline constexpr int XML_W_DECL = 0, XML_W_OPEN = 1, XML_W_ELEMENT = 2, XML_W_COMMENT = 3, XML_W_CLOSE = 4;
u16 xml_write(xml_doc& doc, const char* name, int mode, const xml_val* value);

// ---- reader ----

// Searches pattern (n bytes) in from..to. Found: 0, from := match start,
// to := match end. XML_EIO when the file ends first, XML_ENOTFOUND when the
// window does.
u16 xml_search(xml_doc& doc, i32& from, i32& to, const unsigned char* pattern, int n);
// Modes of xml_find: 0 match positions, 1 read the content as a value, 2 the
// content's range.
u16 xml_find(xml_doc& doc, int mode, xml_range& range, xml_val* value);
u16 xml_element(xml_doc& doc, const char* name, xml_val& value);
u16 xml_findtag(xml_doc& doc, const char* path, i32 from, xml_range& range);
// Start modes of xml_readrec.
inline constexpr int XML_REC_FIRST = 1, XML_REC_AGAIN = 2, XML_REC_NEXT = 0;
u16 xml_readrec(xml_doc& doc, bool with_header, int start_mode, xml_val& value);
u16 xml_readhead(xml_doc& doc);
u16 xml_decode(const xml_doc& doc, const unsigned char* src, std::size_t n, xml_val& dst);
u16 xml_unescape(xml_val& value);
// Whether a file is an exchange file: the head check's result (data_kind := 3
// when it passes), QDC_E_FOPEN when the file cannot be opened.
u16 XMLCheckHeader(const char* filename, u16& data_kind);
