// The EDV job protocol over TCP telegrams: the request and its answer
// (`edv_req`), the answers to device requests (program identification, WARE
// values, attribute descriptors), and the data steps of a sent or fetched table.
#pragma once

#include <cstddef>

#include "core/qdc_codes.h"
#include "link/qdcedv_state.h"
#include "transport/tcp/qdtrtcp.h"

// One request and its answer. `tel` is the job's TCP message record. Returns
// the level; the code is in the telegram state's `_Q_Nummer`.
u16 edv_req(qdc_link& lk, tcp_tel& tel);

// Sends the data telegram in the message record and takes the reply.
u16 edv_se_data(qdc_link& lk, tcp_tel& tel);
// Takes the device's reply to a sent block: wait -1 waits, 0 does not.
u16 edv_se_get(qdc_link& lk, tcp_tel& tel, short wait, u16 dummies);
// Takes one data block of a fetched table.
u16 edv_re_data(qdc_link& lk, tcp_tel& tel);
// Ends a received transfer (acknowledgement telegram).
u16 edv_re_quit(qdc_link& lk, tcp_tel& tel);

// Program identification and WARE values from the named fields of an answer.
void edv_tcp_prog(qdc_link& lk, tcp_tel& tel);
void edv_tcp_ware(qdc_link& lk, tcp_tel& tel);

// Length of text up to and including its last printable byte (33..126)
// within the first size bytes; 0 when there is none.
std::size_t str_rtrimlen(const char* text, std::size_t size);
