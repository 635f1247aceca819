// The FTP transport behind the transport interface (device kinds 4 and 5):
// one channel to an FTP server, opened with its folder listings, and jobs
// that exchange telegram files through the server's in- and out-folders.
//
// Both device kinds take this one transport. Taken apart, kind 4 would
// connect the channel but never exchange anything, and kind 5 would exchange
// files over a channel nothing had connected.
#include "transport/ftp/ftp_transport.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "conv/qdcpcread.h"
#include "core/qdcenv.h"
#include "core/qdcman.h"
#include "line.h"
#include "line/qdcline.h"
#include "link/qdcanswer.h"
#include "transport/ftp/qdtrftp.h"
#include "transport/ftp/zq_xmlfile.h"

namespace ftp = korvell::ftp;

namespace {

constexpr unsigned char kEsc = 27;

struct ftp_session final : qdc_trsession {
  ftp::Client client{ftp::Options{}};
  ftp_state st;
  ftp_xml msg;
  ftp_answer ans;
  // The text PCread builds of one record (table, command and scale fields
  // first, then the record's fields).
  qdc_textside side;
  // The request in hand: the records of a table that travels within it
  // (unset when it carries none), or a prepared exchange file that goes as
  // it stands (empty when the request is written from the job).
  const std::function<u16()>* next_record = nullptr;
  std::string prepared;
  // The pause between two looks for an answer file, in units of 10 ms.
  u32 poll = 50;

  bool carries_records() const { return next_record && *next_record; }
};

ftp_session& session_of(qdc_link& lk) {
  return static_cast<ftp_session&>(*lk.session());
}

// The device record's settings the run's configure step made; a link that
// never had them (a link on its own) has the defaults.
const qdc_ftpconf& conf_of(const qdc_link& lk) {
  static const qdc_ftpconf none;
  const auto* c = dynamic_cast<const qdc_ftpconf*>(lk.par.trconf.get());
  return c ? *c : none;
}

// The channel's settings from the device record, and its log: the client
// library of our own needs no attaching (each run's transport holds its one
// channel), so a run that asks for channels (the option `tid`, 1 when empty)
// only has the channel keep its log, in the run's log folder.
u16 ftp_configure(const QdcDevice& dev, const qdc_trrun& run, std::unique_ptr<qdc_trconf>& own) {
  auto c = std::make_unique<qdc_ftpconf>();
  c->_ftpchan = static_cast<std::int16_t>(dev.FCHA);
  c->ftpuser = dev.FUSR;
  const int chans = run.scale_option.empty() ? 1 : static_cast<int>(qdc_atol(run.scale_option, 0));
  const auto trace = [&run](const std::string& text) {
    if (run.trace) run.trace(9, text.c_str());
  };
  trace("qdc_ipar: ftpchan=" + std::to_string(chans) + "\n");
  if (chans > 0) {
    trace("qdc_ipar: fceAttach: icode=0\n");
    c->ftplog = qdc_joinpath(run.log_folder, "qdc_ftp.log");
  }
  own = std::move(c);
  return 0;
}

std::unique_ptr<qdc_trsession> ftp_new() {
  return std::make_unique<ftp_session>();
}

bool same6(const char* a, const char* b) {
  return std::memcmp(a, b, 6) == 0;
}

void mark(qdc_link& lk, char m) {
  if (lk.hooks.screen_on && lk.hooks.mark) lk.hooks.mark(m);
}

// Waits of the transport in milliseconds, through the run's clock.
std::function<void(std::uint32_t)> waiter(qdc_link& lk) {
  return [&lk](std::uint32_t ms) {
    if (lk.hooks.wait10)
      lk.hooks.wait10(ms / 10);
    else
      os_sleep(lk, ms);
  };
}

// A step failed: code and level into the telegram state.
u16 failed(qdc_link& lk, u16 code, u16 level) {
  lk.tel._Q_Nummer = code;
  lk.tel._E_level = level;
  return level;
}

// ---- the channel ---------------------------------------------------------------------

// Connects the FTP channel as the device file asks: the server DEVI (with
// MOST 3 the address TELN) on the port BASE (21 when 0), user FUSR and
// password PTXT, with the attempts of the line's connect rules. The line
// record stays as the device file gave it.
u16 open_channel(qdc_link& lk, ftp_session& s) {
  qdc_linkpar& p = lk.par;
  const qdc_ftpconf& conf = conf_of(lk);
  const int R = p._modem_tmo > 0 ? p._wcmd : 0;
  qdc_ltrace(lk, 9, "open_tty_hd   : ftpchan=%d\n", conf._ftpchan);
  if (conf._ftpchan < 0 || conf._ftpchan > 31) {
    failed(lk, QDC_E_FTPCHAN, 5);
    return QDC_E_FTPCHAN;
  }
  qdc_ltrace(lk, 9, "open_tty_hd   : Setting passive to %ld\n", 1L);
  qdc_ltrace(lk, 9, "open_tty_hd   : Setting blocking (while connecting) to %ld\n", 0L);
  qdc_ltrace(lk, 9, "open_tty_hd   : Setting maximum connect timeout to %ld milliseconds\n", 10000L);
  // A channel still open from an earlier connect is ended first, never
  // connected a second time.
  if (s.client.connected()) s.client.close();
  // Replies and transfers wait no longer than the device's answer time; the
  // connect keeps its own 10 s.
  ftp::Options o;
  o.replyTimeoutMs = korvell::line::answerTimeMs(p._tmo_exec);
  s.client.setOptions(o);
  s.client.setLog(conf.ftplog);
  const std::string& server = p._modart == 3 ? p.IPAddr : p.ddId;
  ftp_connect_par cp;
  cp.channel = conf._ftpchan;
  cp.server = server;
  cp.port = static_cast<std::uint16_t>(p.PortAddr > 0 && p.PortAddr <= 65535 ? p.PortAddr : 21);
  cp.user = conf.ftpuser;
  cp.password = p.qdc_conf.passtext;
  cp.repetitions = p._wcmd;
  cp.modem_tmo = p._modem_tmo;
  cp.before = [&](int) {
    if (R > 0) ping_host(lk, p.IPAddr, 128);
    qdc_lshow(lk, "connecting to ftp server %.24s", server.c_str());
    qdc_ltrace(lk, 1, "open_tty_hd   : Connecting to '%s' at %s\n", server.c_str(), qdc_timetext().c_str());
  };
  cp.after = [&](int, int rc) {
    if (rc == 0) {
      qdc_ltrace(lk, 1, "open_tty_hd   : Connected to ftp server IP %.30s at %s\n",
                 s.client.serverAddress().c_str(), qdc_timetext().c_str());
      qdc_lshow(lk, "connected ...");
    } else if (rc == ftp::kRefused || rc == ftp::kReset) {
      qdc_ltrace(lk, 1, "open_tty_hd   : Connection to ftp server %s refused at %s.\n", server.c_str(),
                 qdc_timetext().c_str());
      if (lk.hooks.screen_on) {
        qdc_lshow(lk, "refused ...");
        tracert_host(lk, p.IPAddr, 3, 3000);
      }
    } else {
      qdc_ltrace(lk, 1, "open_tty_hd   : ftp connect error %d: %s\n", rc, ftp::errorText(rc).c_str());
    }
  };
  return ftp_channel_open(s.client, s.st, cp, waiter(lk));
}

// FTPInit: the line the line-kind table chooses. On the FTP channel the
// folders are listed at once, so that request names can be handed out.
u16 ftp_exit(qdc_link& lk);

u16 ftp_open(qdc_link& lk) {
  ftp_session& s = session_of(lk);
  qdc_ltrace(lk, 9, "qdtrftp: start of FTPInit\n");
  qdc_ltrace(lk, 9, "---FTPInit---------------------------------------- \n");
  s.st = ftp_state{};
  const qdc_linkpar& p = lk.par;
  qdc_ltrace(lk, 5, "FTPInit       : edv_chan.ddId=%s\n", p.ddId.c_str());
  qdc_ltrace(lk, 5, "FTPInit       : edv_chan.IPAddr=%s\n", p.IPAddr.c_str());
  qdc_ltrace(lk, 5, "FTPInit       : edv_chan.PortAddr=%ld\n", static_cast<long>(p.PortAddr));
  qdc_ltrace(lk, 7, "FTPInit       : qdc_conf._prot=%hu _modem=%hu _modart=%hu _modem_tmo=%hu _ftpchan=%d\n",
             p._prot, static_cast<u16>(p._modem), p._modart, p._modem_tmo, conf_of(lk)._ftpchan);
  // A line the table gives as socket or port is opened as such; the
  // exchange then finds no channel and says so at its first step.
  const u16 rc = qdc_line_of(lk).kind == qdc_linekind::own ? open_channel(lk, s)
                                                           : open_tty_hd(lk, [&lk] { ftp_exit(lk); });
  if (rc != 0) qdc_ltrace(lk, 2, "FTPInit       : Error bei open_tty_hd: err=%d\n", rc);
  return rc;
}

// FTPExit: ends the channel (and a line the table chose instead).
u16 ftp_exit(qdc_link& lk) {
  ftp_session& s = session_of(lk);
  qdc_ltrace(lk, 9, "---FTPExit--------------------------------------------\n");
  qdc_ltrace(lk, 9, "FTPExit: ftpchan=%i\n", conf_of(lk)._ftpchan);
  if (lk.line.handle > 0) endehdlc(lk);
  if (!s.client.connected()) return 0;
  return ftp_channel_close(s.client);
}

u16 ftp_release(qdc_link& lk, char) {
  return ftp_exit(lk);
}

// ---- the exchange --------------------------------------------------------------------

// The record's own fields of PCread's text: the table field and the command
// and scale field in front of them stay out, as the file's header names
// table, command and scale.
std::string record_fields(const ftp_session& s) {
  const qdc_textside& t = s.side;
  const std::size_t n = t.s_widx < QDC_SBUF ? t.s_widx : QDC_SBUF;
  std::size_t at = 0;
  for (int skip = 0; skip < 2 && at < n; ++at)
    if (static_cast<unsigned char>(t.s_buff[at]) == kEsc) ++skip;
  return std::string(t.s_buff + at, n - at);
}

// The answer's data fields (QUIT, ELEV and ETEX are the exchange's own).
std::vector<qdc_named> data_fields(const ftp_answer& a) {
  std::vector<qdc_named> fields;
  for (u16 i = 0; i < a.fidx && i < FTP_MAXFIELDS; ++i) {
    const auto& f = a.pwtab[i];
    if (f.pwesc < f.pwstx || f.pwesc > a.r_widx) continue;
    const unsigned char* p = a.r_buff + f.pwstx;
    const int len = f.pwesc - f.pwstx;
    if (len >= 4 && (!std::memcmp(p, "QUIT", 4) || !std::memcmp(p, "ELEV", 4) || !std::memcmp(p, "ETEX", 4)))
      continue;
    fields.push_back({p, len});
  }
  return fields;
}

// FTPCheckGet: looks for the answer, fetches and reads it; its code and
// level, command, scale and table go into the telegram state. Returns the
// code.
u16 FTPCheckGet(qdc_link& lk, ftp_session& s, std::int32_t tmo) {
  edv_tel& g = lk.tel;
  qdc_ltrace(lk, 9, "---FTPCheckGet--------timeout=%ld----------- \n", static_cast<long>(tmo));
  ftp_answer& a = s.ans;
  std::memset(a.entry, 0, sizeof a.entry);
  a.cmd = 0;
  const u16 level = FTPRead(s.client, s.msg, a, s.poll, waiter(lk));
  qdc_ltrace(lk, 9, "FTPCheckGet   : FTPRead err=%d \n", level);
  g._Q_Nummer = a.code;
  g._E_level = a.level;
  if (!a.text.empty()) qdc_settext(g, "%s", a.text.c_str());
  if (a.entry[0] != 0 && a.cmd != 0) {
    g._AktIdent = a.cmd;
    g._tid = a.scale;
    if (!same6(g._D_Name, "FILTER")) std::memcpy(g._D_Name, a.r_D_Name, 6);
  }
  if (a.code == 0 && a.level == 0) g._FolgKenn = 0;
  return g._Q_Nummer;
}

// Waits for the answer through the run's receive check (busy answers, status
// entries, marks); true when an answer with code 0 was read.
bool FTP_recv_check(qdc_link& lk, ftp_session& s) {
  short mode = -1;
  auto get = [&](std::int32_t tmo) { return FTPCheckGet(lk, s, tmo); };
  if (lk.hooks.recv_check) return lk.hooks.recv_check(lk, mode, get, 0);
  return get(static_cast<std::int32_t>(lk.par._tmo_exec)) == 0;
}

bool send_check(qdc_link& lk) {
  if (lk.hooks.conn_check) return lk.hooks.conn_check(lk);
  if (lk.tel._Q_Nummer != 0 && lk.tel._E_level < 2) lk.tel._E_level = 5;
  return lk.tel._Q_Nummer == 0;
}

// Writes the request file and uploads it: a table's records pulled through
// the link's record source, or the parameter text of the job's table.
// Returns the result code; a record that cannot be read leaves its code and
// level in the telegram state, and nothing is uploaded.
u16 put_request(qdc_link& lk, ftp_session& s) {
  edv_tel& g = lk.tel;
  ftp_xml& m = s.msg;
  u16 rc = XMLWriteHeader(m);
  if (rc == 0) rc = XMLWriteData(m, XML_D_OPEN);
  if (rc != 0) {
    XMLDiscard(m);
    return rc;
  }
  const bool records = (lk.tel_kind == 9 || lk.tel_kind == 6) && s.carries_records();
  std::function<int(std::string&)> next;
  bool unreadable = false;
  if (records)
    next = [&](std::string& text) -> int {
      const u16 lv = (*s.next_record)();
      if (lv < 2) text = record_fields(s);
      unreadable = lv > 3;
      return lv;
    };
  const std::string params =
      records ? std::string()
              : ftp_param_text(g._D_Name, reinterpret_cast<const unsigned char*>(g._P_Feld), g._P_len,
                               lk.par.INMO == 1,
                               ftp_engine_version{lk.par.eng_version, lk.par.eng_revision, lk.par.eng_date});
  rc = FTPPut(s.client, m, next, params);
  if (unreadable) {
    rc = g._Q_Nummer != 0 ? g._Q_Nummer : QDC_E_FEMPTY;
    if (g._E_level < 3) g._E_level = 3;
  }
  qdc_ltrace(lk, 3, "FTPPut        : Name=%6.6s Command=%c Scale=%d \n", g._D_Name, m.cmd, g._tid);
  return rc;
}

// A prepared exchange file goes up under the request's name. A copy that
// fails must not send a stale or missing file under a reused name.
u16 put_prepared(qdc_link& lk, ftp_session& s) {
  std::error_code ec;
  std::filesystem::copy_file(s.prepared, XMLFilePath(s.msg),
                             std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) {
    std::error_code ignored;
    std::filesystem::remove(XMLFilePath(s.msg), ignored);  // nothing half-copied stays behind
    qdc_ltrace(lk, 2, "edv_req: copy of %s failed: %s\n", s.prepared.c_str(), ec.message().c_str());
    qdc_settext(lk.tel, "fname=%s", s.prepared.c_str());
    lk.tel._E_level = 3;
    return QDC_E_FOPEN;
  }
  return ftp_upload(s.client, s.msg);
}

// The answer file leaves both sides once it has been read.
u16 remove_answer(qdc_link& lk, ftp_session& s) {
  if (s.ans.entry[0] == 0) return 0;
  qdc_ltrace(lk, 5, "edv_req: fceDelFile[%i,%.12s]\n", conf_of(lk)._ftpchan, s.ans.entry);
  const u16 rc = ftp_remove_answer(s.client, s.msg, s.ans);
  std::memset(s.ans.entry, 0, sizeof s.ans.entry);
  return rc;
}

// edv_req over the file exchange: one request file up, one answer file down.
u16 ftp_request(qdc_link& lk, bool) {
  ftp_session& s = session_of(lk);
  // The pause between two looks for the answer file, in units of 10 ms: a
  // table's send (its records pulled into the request) waits the poll timer
  // of the device file, any other request 0.5 s.
  s.poll = s.carries_records() ? static_cast<u32>(std::max<std::int32_t>(lk.par.pfTimer, 0)) : 50;
  edv_tel& g = lk.tel;
  g._E_level = 0;
  g._Q_Nummer = 0;
  const char request = g._AktIdent;
  if (!s.client.connected()) {
    qdc_ltrace(lk, 2, "edv_req: no FTP channel\n");
    failed(lk, FTPError(ftp::kNotConnected), 5);
    send_check(lk);
    return g._E_level;
  }
  if (same6(g._D_Name, "PROG  ") || same6(g._D_Name, "UHR   ")) lk.line.connected = 0;
  mark(lk, 'P');
  mark(lk, 'M');

  ftp_xml& m = s.msg;
  m.dir.clear();
  m.trace = [&lk](int level, const std::string& text) { qdc_ltrace(lk, level, "%s", text.c_str()); };
  std::memcpy(m.table, g._D_Name, 6);
  m.scale = g._tid;
  m.cmd = request;
  std::memset(m.fname, 0, sizeof m.fname);
  if (!ftp_request_name(g._D_Name, g._tid, request, m.fname)) {
    // Two digits name the scale in the file name; a larger one cannot be
    // told apart on the server.
    failed(lk, QDC_E_SCALEID, 5);
    send_check(lk);
    return g._E_level;
  }
  u16 rc = FTPGetNextIdx(s.st, m.fname, FTP_FOLDER_IN);
  if (rc == 0) rc = s.prepared.empty() ? put_request(lk, s) : put_prepared(lk, s);
  g._Q_Nummer = rc;
  if (rc != 0 && g._E_level < 2) g._E_level = 5;
  if (!send_check(lk)) return g._E_level;
  qdc_ltrace(lk, 5, "FTPPut: file <%.12s> deleted.\n", m.fname);

  const char expected = std::strchr("NMPKESR", request) && request != 0
                            ? static_cast<char>(std::tolower(static_cast<unsigned char>(request)))
                            : 0;
  if (FTP_recv_check(lk, s)) {
    if (expected != 0 && g._AktIdent == expected) {
      if (expected == 'n' && same6(m.table, "PROG  "))
        edv_named_prog(lk, data_fields(s.ans), "GDAT");
      else if (expected == 'n' && same6(m.table, "WARE  "))
        edv_named_ware(lk, data_fields(s.ans));
    } else {
      qdc_ltrace(lk, 2, "edv_req: g_tel._AktIdent = %c\n", g._AktIdent ? g._AktIdent : '0');
      failed(lk, QDC_E_ACTION, 5);
      ++g._errcnt;
    }
  }
  const u16 del = remove_answer(lk, s);
  if (del != 0 && g._E_level < 2) failed(lk, del, 5);
  return g._E_level;
}

// A request that carries a table: its records, or the prepared file.
u16 ftp_request_table(qdc_link& lk, const std::function<u16()>& next_record, const std::string& prepared) {
  ftp_session& s = session_of(lk);
  s.next_record = &next_record;
  s.prepared = prepared;
  const u16 level = ftp_request(lk, false);
  s.next_record = nullptr;
  s.prepared.clear();
  return level;
}

// A file to send that already is an exchange file goes as it stands.
void ftp_own_file_kind(const char* fname, std::uint16_t& kind) {
  XMLCheckHeader(fname, kind);
}

qdc_telout ftp_telout(qdc_link& lk, std::uint8_t* blk, bool) {
  return session_of(lk).side.telout(blk);
}

}  // namespace

const qdc_transport qdc_ftp_transport = {
    .name = "ftp",
    .protocols = {4, 5},
    .form = qdc_recform::exchange,
    .flags = QDC_TR_CONNECTION | QDC_TR_TELKIND | QDC_TR_JOBTIMEOUTS | QDC_TR_REOPEN,
    .wait_factor = 1,
    .baud_factor = 100,
    // The FTP channel, but for MOST 2's socket.
    .lines = {{
        {qdc_linekind::own},
        {qdc_linekind::socket},
        {qdc_linekind::own},
        {qdc_linekind::own},
    }},
    .session = ftp_new,
    .open = ftp_open,
    .release = ftp_release,
    .exit = ftp_exit,
    .request = ftp_request,
    .request_table = ftp_request_table,
    .telout = ftp_telout,
    .configure = ftp_configure,
    .own_file_kind = ftp_own_file_kind,
};
