// The physical line below the transports: the choice of the line by MOST and
// the device kind, the TCP connect with its time-outs, serial port set-up,
// byte input and output of every link protocol, waits, the network diagnosis
// around connect attempts, and the trace and status helpers of a link.
#pragma once

#include <functional>
#include <string>

#include "core/qdc_codes.h"
#include "line/qdcline_recs.h"

// Which line a device gets, by MOST and the device kind.
enum class qdc_linekind { socket, serial, ftp };
enum class qdc_hostfix { none, ip_from_ddid, ddid_from_ip };
struct qdc_linechoice {
  qdc_linekind kind;
  qdc_hostfix fix;
  bool pause100;  // MOST 3 with TCP telegrams waits 100 ms before connecting
};
qdc_linechoice qdc_choose_line(u16 most, u16 prot);

// Whether os_read, os_write and init_dfue_hd treat the line as a socket.
bool qdc_is_socket(u16 most, u16 prot);

// Opens the line the device file names: a socket (attempts as RCMD allows,
// each refused one ended by `drop_attempt`, the transport's exit) or a
// serial port. 0 or the result code.
u16 open_tty_hd(qdc_lineport& lk, const std::function<void()>& drop_attempt = {});
u16 conn_socket(qdc_lineport& lk, const std::string& host, long port, int& sock, int final_flag);
u16 init_dfue_hd(qdc_lineport& lk);
void endehdlc(qdc_lineport& lk);
int os_read(qdc_lineport& lk, int handle, void* buf, int count);
int os_write(qdc_lineport& lk, int handle, const void* data, int count);
int os_sleep(qdc_lineport& lk, u32 ms);
int os_sleep_sec(qdc_lineport& lk, u32 seconds);
void os_comrestore(qdc_lineport& lk);
int ping_host(qdc_lineport& lk, const std::string& host, int size);
int tracert_host(qdc_lineport& lk, const std::string& host, int hops, int wait_ms);

// Name of the ping or tracert output file: the QDC_INIT folder, then the word
// and ".<DDID>" when DDID is above 0, else ".log".
std::string qdc_diagfile(const qdc_lineport& lk, const char* word);

// Trace through the run's trace writer, printf style.
void qdc_ltrace(const qdc_lineport& lk, int level, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));
// Text at column 25 of the status line, when the status screen is on.
void qdc_lshow(const qdc_lineport& lk, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Status entry of the given kind from the telegram state.
void qdc_lstatus(qdc_lineport& lk, int st_kind);
// Bounded message text into the telegram state.
void qdc_settext(edv_tel& t, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// "hh:mm:ss" of now, for traces.
std::string qdc_timetext();
