// The result of a link step as the telegram state keeps it: the result code,
// the error level, the error text and whether a status entry was written for
// it. The line reports its failures in it; the telegram state of the record
// conversion is one, so that the line needs nothing of the conversion.
#pragma once

#include <cstdint>

struct qdc_result {
  uint16_t _Q_Nummer;
  uint16_t _E_level;
  char _E_Text[229];
  uint8_t _statwritten;
};
