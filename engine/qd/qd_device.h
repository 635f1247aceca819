// The engine's device file: a table file named DEVICE with one record of 43
// fields, which the engine reads at each run (and writes with its defaults
// when it is missing) and the converter makes from a device's settings. The
// fields and their order are the file's layout: both read them from here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "qd/qd.h"

struct qd_device_field {
  const char* sym;
  std::uint16_t attrlen;  // digits of an INTEGER, bytes of a VARSTR
  std::uint8_t type;      // QD_INTEGER or QD_VARSTR
};

// The fields of the device record, in file order.
inline constexpr qd_device_field QD_DEVICE_FIELDS[] = {
    {"DDID", 2, QD_INTEGER}, {"INTL", 2, QD_INTEGER}, {"BASE", 5, QD_INTEGER}, {"DEVI", 22, QD_VARSTR},
    {"DSTA", 2, QD_INTEGER}, {"SRCA", 2, QD_INTEGER}, {"DBIT", 1, QD_INTEGER}, {"PARI", 2, QD_VARSTR},
    {"STOP", 1, QD_INTEGER}, {"BAUD", 5, QD_INTEGER}, {"BCHK", 1, QD_INTEGER}, {"PFTI", 4, QD_INTEGER},
    {"FRTI", 4, QD_INTEGER}, {"RETR", 3, QD_INTEGER}, {"WIND", 2, QD_INTEGER}, {"SYNC", 1, QD_INTEGER},
    {"SYNT", 4, QD_INTEGER}, {"IDLE", 4, QD_INTEGER}, {"PROT", 1, QD_INTEGER}, {"STYP", 2, QD_VARSTR},
    {"PASS", 1, QD_INTEGER}, {"PTXT", 36, QD_VARSTR}, {"IAKT", 2, QD_VARSTR},  {"IDNA", 8, QD_VARSTR},
    {"MOTY", 2, QD_INTEGER}, {"MOST", 2, QD_INTEGER}, {"TELN", 32, QD_VARSTR}, {"RCMD", 3, QD_INTEGER},
    {"LOZE", 2, QD_INTEGER}, {"ELOG", 66, QD_VARSTR}, {"INMO", 2, QD_INTEGER}, {"MENU", 1, QD_INTEGER},
    {"AUSW", 5, QD_INTEGER}, {"SOUT", 5, QD_INTEGER}, {"TOUT", 4, QD_INTEGER}, {"MTMO", 4, QD_INTEGER},
    {"FLOW", 2, QD_INTEGER}, {"KENN", 2, QD_INTEGER}, {"COMP", 4, QD_INTEGER}, {"PACK", 4, QD_INTEGER},
    {"BLCK", 4, QD_INTEGER}, {"FUSR", 36, QD_VARSTR}, {"FCHA", 4, QD_INTEGER},
};
inline constexpr std::size_t QD_DEVICE_FIELD_COUNT = std::size(QD_DEVICE_FIELDS);

// The bytes a field takes in the record: a VARSTR its length, an INTEGER 2
// below five digits and 4 from five.
constexpr std::size_t qd_device_field_bytes(const qd_device_field& f) {
  return f.type == QD_VARSTR ? f.attrlen : (f.attrlen < 5 ? 2 : 4);
}

// The record length of the first `fields` fields: older device files end
// after 35, 36, 37 or 41 of them.
constexpr std::size_t qd_device_record_bytes(std::size_t fields) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < fields; ++i) n += qd_device_field_bytes(QD_DEVICE_FIELDS[i]);
  return n;
}

static_assert(QD_DEVICE_FIELD_COUNT == 43);
static_assert(qd_device_record_bytes(35) == 232 && qd_device_record_bytes(36) == 234 &&
              qd_device_record_bytes(37) == 236);
static_assert(qd_device_record_bytes(41) == 244 && qd_device_record_bytes(43) == 282);
