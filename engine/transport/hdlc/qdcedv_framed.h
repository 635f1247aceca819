// The EDV job protocol over the framed channel (HDLC/A): the telegram codec
// (request, answer, error telegram, data block, in the device's byte order),
// the request and its answer (`edv_req`), what the answers carry (field
// descriptors, WARE values, program identification), the data steps of a sent
// or fetched table and the error telegrams (`edv_err`).
#pragma once

#include <cstddef>
#include <vector>

#include "core/qdc_codes.h"
#include "link/qdcedv_state.h"

// Every telegram fits in this many bytes.
inline constexpr std::size_t EDV_TELMAX = 2400;
inline constexpr std::size_t EDV_REQHEAD = 14;  // request head
inline constexpr std::size_t EDV_ANSHEAD = 16;  // answer head (result code at 14)
inline constexpr std::size_t EDV_ERRHEAD = 17;  // E and Q: the level byte at 16
inline constexpr std::size_t EDV_BLKHEAD = 6;   // data block head

// ---- codec --------------------------------------------------------------------------

// 16- and 32-bit numbers in the device's byte order (swap: INMO 1).
void edv_put16(u8* p, u16 v, bool swap);
void edv_put32(u8* p, u32 v, bool swap);
u16 edv_get16(const u8* p, bool swap);
u32 edv_get32(const u8* p, bool swap);

// The request telegram of the telegram state (head and request data); a
// "FILTER" job asks for "PARA  ", and a P request with data carries the
// engine's identification in its first 8 data bytes.
std::vector<u8> edv_request_tel(const qdc_link& lk);
// The 6-byte head of a data block.
void edv_block_head(const qdc_link& lk, u8* head);

// What an answer carries, into the telegram state and the device records.
// `data` is the answer's data behind its 16-byte head.
void edv_take_descriptors(qdc_link& lk, char letter, const u8* data, std::size_t n);
void edv_take_ware(qdc_link& lk, const u8* data, std::size_t n);
void edv_take_prog(qdc_link& lk, const u8* data, std::size_t n);

// ---- steps --------------------------------------------------------------------------

// One request and its answer: the level; the code is in `_Q_Nummer`.
u16 edv_req_framed(qdc_link& lk);
// Sends the data block in `block` (6-byte head room, then g_tel._Blklen data
// bytes) and collects the replies: `_Q_Nummer`.
u16 edv_se_data_framed(qdc_link& lk, u8* block);
// The device's reply to a sent block: wait -1 waits, 0 only takes one that is
// there; stops once `dummies` dummy frames have come.
u16 edv_se_get_framed(qdc_link& lk, const u8* block, short wait, u16 dummies);
// Takes one data block into `buf` (EDV_TELMAX bytes, head included);
// acknowledges the last block of a fetched table.
u16 edv_re_data_framed(qdc_link& lk, u8* buf);
// Mode 1 sends an error telegram with the current code and level and takes
// the answer; other modes acknowledge the device's error telegram.
u16 edv_err_framed(qdc_link& lk, int mode);
