// Telegram state, field descriptors, field block list and symbol mapping.
//
// Every transfer of table records between a .QD file and a scale runs against
// one telegram state (g_tel). Here it is a plain value inside the conversion
// context `qdc_conv`, so that a run (or a test) owns a fresh one.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>

#include "core/qdc_codes.h"
#include "core/qdcresult.h"

// Sizes of the fixed buffers the conversion works in.
constexpr uint16_t QDC_RECBUF = 2396;   // record buffer: length word + data
constexpr uint16_t QDC_RECDATA = 2394;  // data bytes of the longest record
constexpr uint16_t QDC_BLKDATA = 2394;  // block data area behind the 6-byte block head
constexpr uint16_t QDC_SBUF = 6000;     // TCP send buffer / receive ring
constexpr uint16_t QDC_MAXFLD = 100;    // descriptors, slots, field block entries
constexpr uint16_t QDC_PFELD = 232;     // request data area _P_Feld

// Attribute types of the table format.
enum : uint8_t {
  QDT_STRING = 1,
  QDT_VARSTR = 2,
  QDT_DATUM = 3,
  QDT_GEWICHT = 4,
  QDT_GELD = 5,
  QDT_INTEGER = 6,
  QDT_INTBFDB = 7,
  QDT_INTBFEX = 8,
  QDT_VARDATA = 9,
  QDT_INTBFHX = 10,
  QDT_VARSTRUCT = 11,
};

// Field descriptor: byte for byte a 26-byte field slot of a 2946-byte header.
// Minimum and maximum are 64-bit values stored {high i32, low u32}, each word
// in host order (the table file's little-endian order on this platform).
#pragma pack(push, 1)
struct qdc_fdesc {
  char sym[4];
  int16_t len;
  uint8_t min[8];
  uint8_t max[8];
  uint8_t typ;
  uint8_t key;
  uint8_t opt;
  uint8_t flag3;
};
#pragma pack(pop)
static_assert(sizeof(qdc_fdesc) == 26);

int64_t qdc_lim(const uint8_t (&v)[8]);     // the whole 64-bit limit
uint32_t qdc_limlo(const uint8_t (&v)[8]);  // its low 32 bits
void qdc_setlim(uint8_t (&v)[8], int64_t value);

// One entry of the field block list.
struct qdc_fbe {
  uint8_t valid;
  uint16_t idx;
  char sym[4];
  uint16_t offs;
  uint16_t len;
  uint16_t key;
  uint16_t opt;
  uint16_t typ;
};

struct qdc_fbl {
  uint16_t count;
  qdc_fbe e[QDC_MAXFLD];
};

// Key range of an R job.
struct qdc_rfilter {
  char sym[4];
  int32_t min;
  int32_t max;
};

// The values of the table "WARE  " as the device's answer brought them.
struct qdc_ware {
  uint32_t WRSO;
  uint32_t WRIS;
  uint16_t WLIS_len;
  char WLIS[128];
};

// The telegram state (g_tel); its result part (result code, error level,
// error text, status written) is where the line reports too.
struct qdc_tel : qdc_result {
  uint16_t _kind;
  uint16_t _ablk;
  uint16_t _blkrecs;
  uint32_t arec;
  uint32_t maxrec;
  uint16_t _IntAktHan;
  char _AktIdent;
  uint8_t _FolgKenn;
  uint16_t _tid;
  uint32_t _options;
  char _D_Name[6];
  uint16_t _Blklen;
  uint16_t _Reclen;
  uint16_t _dummies;
  uint16_t _waits;
  uint16_t _waits2, _waits3;
  uint32_t _P_len;
  char _P_Feld[QDC_PFELD];
  qdc_fdesc _Q_Feld[QDC_MAXFLD];
  qdc_ware ware;
  qdc_rfilter _R_Filter[5];
  uint16_t _tlen[QDC_MAXFLD];
  uint16_t _Q_Feldanz;
  uint16_t _errcnt;
  uint32_t _TCP_Blknr;
  uint16_t _TCP_Nummer;
  uint16_t _TCP_Level;
  uint8_t _TCP_BLK;
};

// How the device's transport carries records: as text telegrams of named
// fields, in block form, or neither (exchange files).
enum : uint8_t { QDC_FORM_NONE = 0, QDC_FORM_TEXT = 1, QDC_FORM_BLOCK = 2 };

// The settings the conversion reads, held by a conversion on its own (tests,
// tools); an engine run binds the conversion to its configuration record.
struct qdc_convown {
  char styp = 'S';
  uint16_t version = 0;
  uint8_t inmo = 0;
  uint16_t blck = 0;
  uint16_t display = 0;
  uint8_t tco = 1;
};

// What the conversion needs of the device record and the configuration
// record, bound by reference once: a change there is the conversion's at once.
struct qdc_convdev {
  char& styp;                    // device type letter STYP
  uint16_t& version;             // device program version VERS x 100 + REV
  uint8_t& inmo;                 // byte-order flag: 1 = the device's numbers are swapped
  uint16_t& blck;                // block setting BLCK
  uint16_t& display;             // display mode (LOZE, or 0xFFFF with a status screen)
  uint8_t& tco;                  // engine variable QDC_TCO (1 unless set to the number 0)
  uint8_t form = QDC_FORM_TEXT;  // the conversion's own: how the transport carries records
};

// A status record produced by the conversion: `kind` is the status record's
// kind (1 logs, 3 logs and error messages file); the job driver fills the rest
// of the record from the telegram state (code, level, table, scale).
using qdc_statfn = void (*)(void* ctx, const qdc_tel& tel, uint8_t kind, uint32_t arec, const char* text);

// The debug trace: formats a line and hands it to the engine's trace
// (stderr.log by level), when one is set.
struct qdc_convtrace {
  std::function<void(int level, const char* text)> sink;
  explicit operator bool() const { return static_cast<bool>(sink); }
  void operator()(int level, const char* fmt, ...) const __attribute__((format(printf, 3, 4)));
};

// The conversion context: g_tel, the record buffer and the settings the
// converters read. One per run; a test makes a fresh one.
struct qdc_conv {
  qdc_conv() : dev{own_.styp, own_.version, own_.inmo, own_.blck, own_.display, own_.tco} {}
  explicit qdc_conv(const qdc_convdev& run) : dev(run) {}
  qdc_conv(const qdc_conv&) = delete;
  qdc_conv& operator=(const qdc_conv&) = delete;

 private:
  qdc_convown own_;  // used by a conversion on its own only

 public:
  qdc_tel tel{};
  uint8_t recbuf[QDC_RECBUF]{};
  qdc_convdev dev;
  qdc_statfn status = nullptr;
  void* status_ctx = nullptr;
  qdc_convtrace trace;
  const char* parf = nullptr;       // the job's parameter file name (option /parf)
  FILE* staf = nullptr;             // the status file, while open
  uint16_t stat_entry_len = 0;      // length word of the status entry PCread wrote last
  long stat_block_start = -1;       // status file position of the block's first entry
  uint16_t stat_block_entries = 0;  // status entries PCread wrote for the block
  uint16_t rx_blkrecs = 0;          // records written from the block PCwrite took last (resume)
  // recbuf past this many bytes holds zeros only.
  uint16_t recbuf_dirty = QDC_RECBUF;

  void clear_tel() { tel = qdc_tel{}; }
};

// Zeros the record buffer, touching only the bytes a record has used.
inline void qdc_recbuf_clear(qdc_conv& cv) {
  std::memset(cv.recbuf, 0, cv.recbuf_dirty);
  cv.recbuf_dirty = 0;
}

// Emits a status record through the context's sink, if any.
void qdc_conv_status(qdc_conv& cv, uint8_t kind, uint32_t arec, const char* text);

// Telegram length of every descriptor; 0 or 4 (25099).
uint16_t PCgetlen(qdc_conv& cv, uint16_t& total, int to_even);
// Maps a symbol between the old and new symbol sets of a table.
uint16_t qdc_symrename(const qdc_conv& cv, const char* sym, char* out, const char* table, uint16_t& rc);
// Builds the field block list from a 1346- or 2946-byte header image.
uint16_t PCfbl(qdc_conv& cv, qdc_fbl& fbl, const uint8_t* head, size_t headlen, uint16_t& rc);

// The job record's copy of the descriptor list.
struct qdc_desccopy {
  uint16_t count = 0;
  uint16_t size = 0;  // bytes
  qdc_fdesc d[QDC_MAXFLD]{};
};

// Builds the field block list only when the table layout differs from the
// descriptor list. On a failure of PCfbl its code and level go to rc/level.
uint16_t PCfbl_hdr(qdc_conv& cv, uint16_t kind, uint8_t& differs, const uint8_t* head, size_t headlen,
                   qdc_desccopy& copy, uint16_t& rc, uint16_t& level, qdc_fbl& fbl);

// Storage size of a number or date by type and digits (2, 4 or 8); 0 for texts.
// Both are asked for every field of every record, hence inline.
inline uint16_t qdc_numsize(uint8_t typ, int16_t len) {
  switch (typ) {
    case QDT_DATUM:
      return 4;
    case QDT_INTBFEX:
      return 2;
    case QDT_GELD:
    case QDT_INTEGER:
    case QDT_INTBFDB:
    case QDT_INTBFHX:
      return len > 9 ? 8 : (len < 5 ? 2 : 4);
    default:
      return 0;
  }
}
inline bool qdc_istext(uint8_t typ) {
  return typ == QDT_STRING || typ == QDT_VARSTR || typ == QDT_VARDATA || typ == QDT_VARSTRUCT;
}

// Whether every key field of the table file (a header image) goes out with
// the records: found among the device's descriptors and sent by the field
// block list. False names the first missing key field in `missing` (4
// characters), for the job's error text.
bool qdc_keys_sent(const qdc_tel& t, const qdc_fbl& fbl, const uint8_t* head, size_t headlen,
                   char missing[4]);

// Clears the send flag of every field of `fbl` that the parameter field does
// not name (an R job with a parameter file sends the named fields only).
uint16_t qdc_markfields(const qdc_tel& t, qdc_fbl& fbl);
