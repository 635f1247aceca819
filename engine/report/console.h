// The engine's console: a one-row status screen kept up to date in place, the
// window title, and small console helpers.
//
// On a terminal the screen is drawn with escape sequences. When standard output
// is not a terminal (the engine runs hidden under the transfer program, whose
// caller captures the output) not one escape byte is written: the status screen
// and the title simply stay away. A failing console call is logged and the
// engine goes on; nothing ever waits for an answer.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/qdc_codes.h"

// The banner of the status screen, 78 characters.
inline constexpr std::string_view QDC_BANNER =
    "ZQCom WIN   Vers. 9.16   A NAME   @    #M          #B          #W      Q      ";

struct qdc_console {
  std::FILE* out = stdout;  // console output
  bool tty = false;         // out is a terminal: escape sequences allowed
  int row = -1;             // status row, -1: no status screen
  bool title_saved = false;
  bool cursor_hidden = false;
  bool opened = false;  // made by con_open
  // Where console failures are reported (the debug trace); default stderr.
  std::function<void(const std::string&)> log;
};

// Makes a console on `out`, finding out whether it is a terminal.
qdc_console con_open(std::FILE* out = stdout);

// A fetch does not know how many records its table holds: its total stands
// at this mark while it runs. No line shows the mark itself: a total not
// known is the count received so far, or blank while none has arrived.
inline constexpr uint32_t QDC_TOTAL_UNKNOWN = 0xFFFFFFFF;
inline std::optional<uint32_t> qdc_total_shown(uint32_t maxrec, uint32_t arec) {
  if (maxrec != QDC_TOTAL_UNKNOWN) return maxrec;
  if (arec > 0) return arec;
  return std::nullopt;
}

// The values the status screen shows.
struct qdc_screenvals {
  char ident = ' ';
  std::string_view table;  // at most 6 characters shown
  uint16_t tid = 0;
  uint32_t maxrec = 0, arec = 0;
  uint16_t waits = 0, qnr = 0;
};

// Status row for a LOZE value: LOZE - 1 for 1 to 25, else -1.
int qdc_statusrow(int loze);

// Cursor to a column of the status row.
void con_goto(qdc_console& c, int column);
// Draws a part of the status screen; 0, or 25132 for an unknown mark.
uint16_t qdc_statusline(qdc_console& c, char mark, const qdc_screenvals& v);

// Writes a text into the status row from a column on (control bytes blanked,
// cut at column 80).
void con_putat(qdc_console& c, int column, std::string_view text);

// Console helpers.
int con_getkey();
void con_apierror(qdc_console& c, const char* file, int line, const char* func, int err);
bool con_puts(qdc_console& c, std::string_view text);
uint16_t con_getx(qdc_console& c);
uint16_t con_gety(qdc_console& c);
bool con_gotoxy(qdc_console& c, int column, int row);
void con_putstatus(qdc_console& c, std::string_view text);
void con_cls(qdc_console& c);
void con_settitle(qdc_console& c, std::string_view title);
void con_hidecursor(qdc_console& c);
// Puts back what the run changed: cursor shown, title restored, cursor below
// the status row.
void con_restore(qdc_console& c);

// Template helper: screen values from the engine's telegram state.
template <class Tel>
qdc_screenvals qdc_screenvals_of(const Tel& t) {
  qdc_screenvals v;
  v.ident = t._AktIdent;
  v.table = std::string_view(t._D_Name, sizeof t._D_Name);
  if (auto z = v.table.find('\0'); z != std::string_view::npos) v.table = v.table.substr(0, z);
  v.tid = t._tid;
  v.maxrec = t.maxrec;
  v.arec = t.arec;
  v.waits = t._waits;
  v.qnr = t._Q_Nummer;
  return v;
}

// ---- Engine wiring ------------------------------------------------------------

struct QdcState;
struct QdcHooks;

// The console of an engine state object (opened on the state's output).
qdc_console& console_of(QdcState& s);
// Puts the console behind the run control's calls (console_setup,
// console_restore, console_message, console_clear).
void console_install(QdcHooks& h);
