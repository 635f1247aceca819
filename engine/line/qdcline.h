// The physical line below the transports: the choice of the line by MOST from
// the transport's lines, the TCP connect with its time-outs, serial port set-up,
// byte input and output of every link protocol, waits, the network diagnosis
// around connect attempts, and the trace and status helpers of a link.
#pragma once

#include <functional>
#include <string>

#include "core/qdc_codes.h"
#include "line/qdcline_recs.h"

// Which line a link gets for its connection kind (MOST): a socket, a serial
// port, or a channel its transport opens itself. The host of a socket is the
// address field (TELN) unless the fix names the device field (DEVI).
enum class qdc_linekind { socket, serial, own };
enum class qdc_hostfix { none, ip_from_ddid, ddid_from_ip };
struct qdc_linechoice {
  qdc_linekind kind = qdc_linekind::serial;
  qdc_hostfix fix = qdc_hostfix::none;
  bool pause100 = false;  // waits 100 ms before connecting
};
// The lines of a transport for MOST 1 to 4; any other MOST takes MOST 1's.
struct qdc_lines {
  qdc_linechoice most[4];
};
// The lines of a link whose transport names none of its own: a socket for
// MOST 2 to 4, a serial port otherwise.
inline constexpr qdc_lines qdc_plain_lines = {{
    {qdc_linekind::serial},
    {qdc_linekind::socket},
    {qdc_linekind::socket},
    {qdc_linekind::socket},
}};
qdc_linechoice qdc_choose_line(const qdc_lines& lines, u16 most);
// The line the link's transport gets for the link's MOST.
qdc_linechoice qdc_line_of(qdc_lineport& lk);

// Whether os_read and os_write treat a line that was not opened as a serial
// port as a socket: any line but a serial port at the link's MOST.
bool qdc_is_socket(qdc_lineport& lk);

// Opens the line the link's MOST gives its transport: a socket (attempts as
// RCMD allows, each refused one ended by `drop_attempt`, the transport's
// exit) or a serial port. 0 or the result code.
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
// Bounded message text into a result (the telegram state's result part).
void qdc_settext(qdc_result& t, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// "hh:mm:ss" of now, for traces.
std::string qdc_timetext();
