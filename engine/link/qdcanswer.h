// The readers of answers that carry their values as named text fields (a
// 4-character name, then the value): the program identification and the
// values of the table "WARE  ". Telegram and file exchange alike.
#pragma once

#include <vector>

#include "link/qdcedv_state.h"

// One field of an answer: its bytes, name included.
struct qdc_named {
  const unsigned char* p = nullptr;
  int len = 0;
};

// The program identification into the device version record; date_name is
// the field of the date the device's program was built ("IBDT" in telegrams,
// "GDAT" in exchange files). VERS below 2 on a device of type S fails the
// request with QDC_E_VERS at level 6.
void edv_named_prog(qdc_link& lk, const std::vector<qdc_named>& fields, const char* date_name);
// The WARE values; the WLIS text is the WLIS field's own, at most 128 bytes.
void edv_named_ware(qdc_link& lk, const std::vector<qdc_named>& fields);
