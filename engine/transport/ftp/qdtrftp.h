// The FTP transport: a device reached through three folders of an FTP
// server. The engine uploads each request as an exchange file into the
// in-folder and later fetches the device's answer file from the out-folder.
//
// This module holds the channel's connect attempts, the folder listings with
// their per-table index tables, the request file names, the search for an
// answer file, and the exchange of one request and its answer. It talks to
// the server through korvell::ftp::Client and waits only through the wait
// function it is given, so that tests run it with a clock that never sleeps.
#pragma once

#include <bitset>
#include <cstdint>
#include <functional>
#include <set>
#include <string>

#include "core/qdc_codes.h"
#include "ftp.h"
#include "transport/ftp/ftp_xml.h"

inline constexpr int FTP_FOLDER_IN = 0, FTP_FOLDER_OUT = 1, FTP_FOLDER_WORK = 2;
// The server folders by folder index.
const char* ftp_folder(int folder);

inline constexpr int FTP_MAXENTRIES = 200;
inline constexpr int FTP_SEARCHES = 1000;  // looks for an answer before giving up
inline constexpr int FTP_MAXFIELDS = 1200;

// The largest answer file the exchange can hold; a longer download is given
// up. The reader finds the root and the header in the first 2000 bytes, the
// header's end within 5000 bytes behind its start and the data part within
// 2000 bytes behind that; the data part's end and the document's end lie in
// the last 1000 bytes. Between them, the records' text fills at most the
// answer buffer (FTP_BUFSIZE characters); written out, a character takes at
// most 2 bytes (16-bit kinds) for each of up to 12 units (a character
// reference), and a record holding one character adds its 14-unit frame
// "<zq_r></zq_r>" and line end.
inline constexpr std::uint64_t FTP_ANSWER_MAX = (2000 + 5000 + 2000) + FTP_BUFSIZE * 2 * (12 + 14) + 1000;

// One table's file indexes seen in a folder.
struct ftp_dirent {
  char table[4] = {};
  u16 last = 0;  // the highest index listed or handed out
  u16 limit = 99;
  std::bitset<100> taken;  // indexes listed or handed out
};

struct ftp_dirtab {
  u16 count = 0;
  ftp_dirent ent[FTP_MAXENTRIES];
};

// The transport's state: one index table per folder.
struct ftp_state {
  ftp_dirtab dir[3];
};

// The library's result code as an engine result: 25300 minus the code.
u16 FTPError(int code);

// Connect attempts as the device file asks for: 1 + repetitions attempts
// when the modem time-out is above 0, else one. A refused or reset connect
// waits (modem time-out + 1) x 10 s through wait_ms and tries again; any
// other failure ends the attempts.
struct ftp_connect_par {
  int channel = 0;  // FCHA, 0..31
  std::string server;
  std::uint16_t port = 21;
  std::string user, password;
  int repetitions = 0;  // RCMD
  int modem_tmo = 0;    // MTMO
  // Called before each attempt (numbered from 0) and after it with the
  // client's result: traces, the network diagnosis, a server taken afresh.
  std::function<void(int attempt)> before;
  std::function<void(int attempt, int rc)> after;
};
u16 ftp_connect(korvell::ftp::Client& client, const ftp_connect_par& par,
                const std::function<void(std::uint32_t ms)>& wait_ms, int* attempts = nullptr);

// The channel of a device of either FTP kind: connects (ftp_connect) and
// then lists the folders (ftp_readdirs), so that request names can be
// handed out. 0, or the first error.
u16 ftp_channel_open(korvell::ftp::Client& client, ftp_state& st, const ftp_connect_par& par,
                     const std::function<void(std::uint32_t ms)>& wait_ms);
// Ends the channel's connection; 0 or the mapped library error.
u16 ftp_channel_close(korvell::ftp::Client& client);

// Positions 1-10 of a request name: the table's first four characters in
// lower case, "__", the scale number in two digits, ".", the command
// letter. False (name untouched) for a scale number the two digits cannot
// hold.
bool ftp_request_name(const char table[6], u16 scale, char letter, char name[14]);

// Lists a folder into its index table (cleared first).
u16 FTPReadDirList(korvell::ftp::Client& client, ftp_state& st, int folder);
// Lists the in-, out- and work-folders after the connect. A failure of the
// in- or out-folder is returned; the work-folder, which nothing else uses,
// may be missing.
u16 ftp_readdirs(korvell::ftp::Client& client, ftp_state& st);
// Takes the next line of a listing; a line of a 12-character name fills the
// 14-byte entry (the name, CR, LF) and sets is_name. Returns the bytes taken.
int ftp_dirline(const char* text, std::size_t avail, char entry[14], bool& is_name);
u16 ftp_dirscan(ftp_state& st, const char entry[14], int folder);
// Writes positions 11-12 of a request name: one above the highest index of
// its table in the folder ("00" for a table not seen yet), or the lowest free
// index once 99 is used; QDC_E_NOINDEX when all 100 are taken.
u16 FTPGetNextIdx(ftp_state& st, char name[14], int folder);
// Searches a folder for name with each candidate letter at position 10;
// found, name holds the listed entry. Names in skip are passed over.
u16 FTPFindFile(korvell::ftp::Client& client, char name[14], const char letters[10], int folder,
                const std::set<std::string>* skip = nullptr);

// ---- the exchange ----

// The device's answer, as read from its answer file.
struct ftp_answer {
  char r_D_Name[6] = {};  // answer table, blank-padded
  char entry[14] = {};    // listed name of the answer file
  char cmd = 0;           // zq_cmd
  u16 scale = 0;          // zq_id
  u16 r_widx = 0;
  u16 fidx = 0;
  struct {
    u16 pwstx = 0, pwesc = 0;
  } pwtab[FTP_MAXFIELDS];
  u16 r_tstat = 0;  // 1 data field seen, 3 QUIT seen
  unsigned char r_buff[FTP_BUFSIZE] = {};
  // The outcome: result code, error level, error text (at most 228 bytes).
  u16 code = 0;
  u16 level = 0;
  std::string text;
};

// A request without records: the parameter text of its table (TIME, UHR,
// PROG; other tables none), each value followed by ESC.
struct ftp_engine_version {
  u16 version = 9, revision = 16;
  std::uint32_t date = 0;
};
std::string ftp_param_text(const char table[6], const unsigned char* data, std::size_t len,
                           bool device_big_endian, const ftp_engine_version& engine);

// Writes the request's records (next() gives one record text per call and
// returns 0 or 1 for a record, 2 or 3 at the end, above 3 on failure) or,
// without next, the parameter text; closes the file, uploads it into the
// in-folder and removes the local copy. A request that was not written
// whole is not uploaded.
u16 FTPPut(korvell::ftp::Client& client, ftp_xml& msg, const std::function<int(std::string&)>& next,
           const std::string& params);

// Uploads the request file msg.fname of msg.dir into the in-folder and
// removes the local copy, also when the upload failed (the next attempt
// writes it afresh); 0 or the mapped library error.
u16 ftp_upload(korvell::ftp::Client& client, const ftp_xml& msg);

// Looks for the answer to the request msg.fname in the out-folder, up to
// FTP_SEARCHES times with a wait of poll_wait_units x 10 ms between the looks, fetches
// it into msg.dir and reads it into ans. An answer for another table is
// passed over (and its local copy removed) and the search goes on. An answer
// file larger than FTP_ANSWER_MAX is refused and nothing of it is kept.
// Returns ans.level.
u16 FTPRead(korvell::ftp::Client& client, ftp_xml& msg, ftp_answer& ans, std::uint32_t poll_wait_units,
            const std::function<void(std::uint32_t ms)>& wait_ms);

// Reads an answer file open in doc: its header, then, when it answers
// `table`, its records and their fields. Returns the level; other_table
// tells that the answer is for another table (code QDC_E_TABLE, its
// records not read).
u16 ftp_read_answer(xml_doc& doc, const char table[6], ftp_answer& ans, bool& other_table);

// Removes the fetched answer locally and in the out-folder.
u16 ftp_remove_answer(korvell::ftp::Client& client, const ftp_xml& msg, const ftp_answer& ans);
