// The transfer loop: frame, dispatch, parameter jobs, sending, disconnect, dial.
#include "jobs/qdctrans.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>

#include "conv/qdcconv.h"
#include "conv/qdcpcread.h"
#include "core/qdcclock.h"
#include "core/qdcenv.h"
#include "core/qdcstate.h"
#include "jobs/qdctcm.h"
#include "link/qdclink.h"
#include "qd/qdc_int64.h"
#include "report/qdclog.h"
#include "wholefile.h"

void qdctrans_name6(const std::string& name, char out[6]) {
  std::memset(out, ' ', 6);
  const std::size_t n = std::min<std::size_t>(6, ::strnlen(name.c_str(), name.size()));
  std::memcpy(out, name.data(), n);
}

void qdctrans_ack(QdcState& s) {
  qdc_jobstate& j = qdc_part_of(s.jobs_state, s);
  if (j.lk->tel._TCP_Blknr != 0) qdc_acknowledge(*j.lk);
}

std::uint16_t qdctrans_createfail(QdcState& s, QdcJob& job, const std::string& name) {
  const int err = errno;
  qdc_trace(s, 2, "qdc_trans: fopen %s failed [%s]: errno=%d \n", name.c_str(), std::strerror(err), err);
  char text[QDC_ERRTEXT_MAX + 1];
  std::snprintf(text, sizeof text, "fname=%s, errno=%hd", name.c_str(), static_cast<short>(err));
  job.errtext = text;
  job._E_Status = QDC_E_FOPEN;
  job._E_level = 3;
  return 3;
}

void qdctrans_statline(QdcState& s, const QdcJob& job) {
  const qdc_jobstate& j = qdc_part_of(s.jobs_state, s);
  const qdc_tel& g = j.lk->tel;
  const std::string name(g._D_Name, ::strnlen(g._D_Name, 6));
  // The job's log state as its records' status lines reach it: the line
  // comes every ten records and needs none of the settings taken again.
  qdc_logstate& ls = j.cv->status_ctx ? *static_cast<qdc_logstate*>(j.cv->status_ctx) : qdclog_of(s);
  qdc_statline(ls, qdc_progress{job.cmd ? job.cmd : ' ', name.empty() ? job._D_Name : name, g._tid, g.maxrec,
                                g.arec, g._Q_Nummer, g._E_level});
}

namespace {

bool is6(const char* a, const char* six) {
  return std::memcmp(a, six, 6) == 0;
}

// The job takes the telegram state's result.
void take_tel(QdcJob& job, const qdc_tel& g) {
  job._E_Status = g._Q_Nummer;
  job._E_level = g._E_level;
  job.st_written = g._statwritten;
}

void set_errtext(QdcJob& job, const char* text) {
  const std::string t(text, ::strnlen(text, 229));
  if (!t.empty()) job.errtext = t.substr(0, QDC_ERRTEXT_MAX);
}

std::uint16_t rd16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

struct Trans {
  QdcState& s;
  QdcJob& job;
  qdc_jobstate& j;
  qdc_link& lk;
  qdc_conv& cv;
  qdc_tel& g;
  const qdc_transport& tr;

  Trans(QdcState& st, QdcJob& jb)
      : s(st), job(jb), j(qdc_jobs(st)), lk(*j.lk), cv(*j.cv), g(j.lk->tel), tr(j.lk->transport()) {}

  // The steps of the telegram protocol itself (its L, K and S requests).
  bool telegrams() const {
    switch (tr.form) {
      case qdc_recform::telegrams:
        return true;
      case qdc_recform::blocks:
      case qdc_recform::exchange:
      case qdc_recform::none:
        return false;
    }
    return false;
  }
  bool has(unsigned flag) const { return qdc_tr_has(tr, flag); }

  // ---- parameter jobs ----------------------------------------------------------------

  std::uint16_t param() {
    g._kind = 2;
    g.maxrec = 1;
    g._AktIdent = job.cmd;
    g._FolgKenn = 0;
    g._tid = job.tid;
    qdctrans_name6(job._D_Name, g._D_Name);
    if (job.P_len > 0) {
      const std::uint32_t n = std::min<std::uint32_t>(job.P_len, QDC_PFELD);
      std::memcpy(g._P_Feld, job.P_Feld.data(), n);
      g._P_len = n;
    }
    if (has(QDC_TR_TELKIND)) {
      if (job.tel_kind == 0) {
        if (is6(g._D_Name, "FILTER") || is6(g._D_Name, "PARA  ")) {
          lk.tel_kind = 7;
          g._AktIdent = 'K';
        } else {
          lk.tel_kind = 2;
        }
      } else {
        lk.tel_kind = job.tel_kind;
      }
    } else {
      lk.tel_kind = 0;
    }
    if (is6(g._D_Name, "UHR   ")) {
      const std::time_t now = s.clock->wall_time();
      std::tm tm{};
      localtime_r(&now, &tm);
      const u32 secs = caltime_toseconds(tm);
      std::uint8_t b[4];
      std::memcpy(b, &secs, 4);
      if (has(QDC_TR_DEVORDER) && s.qdc_conf.byteorder == 1) std::reverse(b, b + 4);
      std::memcpy(g._P_Feld, b, 4);
      g._P_len = 4;
    }
    const std::uint16_t lev = qdc_request(lk);
    qdctrans_ack(s);
    qdctrans_statline(s, job);
    if (lev > 1) {
      take_tel(job, g);
      return job._E_level;
    }
    ++g.arec;
    if (g._Blklen > 0 && job.kind == 2 && !store_answer()) return job._E_level;
    job.done = g.arec;
    job.total = g.maxrec;
    job.tid = g._tid;
    take_tel(job, g);
    return job._E_level;
  }

  // Stores a parameter answer in its table file; false after a failure (in the job).
  bool store_answer() {
    std::string name = job._fsw;
    if (name.empty() || name.size() > 255) {
      name = std::string(job._D_Name.c_str());
      while (!name.empty() && name.back() == ' ') name.pop_back();
      if (s.qdc_conf.devno > 0) name += "." + std::to_string(s.qdc_conf.devno);
    }
    if (telegrams() && lk.tel_kind == 7) std::memcpy(g._D_Name, "PARA  ", 6);
    std::uint16_t reclen = job.reclen;
    if (is6(g._D_Name, "PARA  ") || is6(g._D_Name, "FILTER")) {
      const std::uint16_t lv = PCgetlen(cv, reclen, 0);
      if (lv > 1) {
        job._E_Status = g._Q_Nummer;
        job._E_level = lv;
        return false;
      }
    }
    job._fsw = name;
    job.reclen = reclen;
    if (is6(g._D_Name, "FILTER") || is6(g._D_Name, "WARE  ")) std::remove(name.c_str());
    // The answer file is made under a temporary name and renamed over its
    // own when whole: the init marker among these files is read by other
    // engines, and a link placed under the name is replaced, not followed.
    std::uint8_t head[QDC_HEADMAX] = {};
    int mode = 1;
    if (std::FILE* old = std::fopen(name.c_str(), "rb")) {
      long size = 0;
      if (std::fseek(old, 0, SEEK_END) == 0) size = std::ftell(old);
      std::fseek(old, 0, SEEK_SET);
      if (size >= 1346) {
        std::uint16_t kind = 0, hsize = 0;
        std::uint32_t count = 0;
        const std::uint16_t lv =
            qdc_rdhead(cv, old, head, job, s.device_version, kind, hsize, count, QDC_FS_SEND);
        if (lv > 1) {
          if (old) std::fclose(old);
          return false;
        }
        if (hsize == 1346 || hsize == 2946) std::memset(head + hsize - 4, 0, 4);
        mode = 2;
      }
      if (old) std::fclose(old);
    }
    korvell::wholefile::Writer file(name);
    const int fd = file.open() ? ::dup(file.fd()) : -1;
    std::FILE* f = fd >= 0 ? ::fdopen(fd, "w+b") : nullptr;
    if (!f) {
      if (fd >= 0) ::close(fd);
      if (file.error() != 0) errno = file.error();
      qdctrans_createfail(s, job, name);
      return false;
    }
    std::uint16_t rc = qdc_mkhead(cv, f, head, job, s.device_version, s.engine_version, mode);
    if (f && std::fclose(f) != 0 && rc == 0) rc = QDC_E_FWRITE;
    // An answer without bytes leaves no file (the header writer removed the
    // name); the empty temporary file goes with the writer.
    struct stat st {};
    const bool empty = ::fstat(file.fd(), &st) == 0 && st.st_size == 0;
    if (rc == 0 && !empty && !file.commit()) rc = QDC_E_FWRITE;
    if (rc != 0) {
      job._E_Status = rc;
      job._E_level = 3;
      job.errtext = "fname=" + name;
      return false;
    }
    return true;
  }

  // ---- send ----------------------------------------------------------------------------

  std::uint16_t fail(std::FILE*& data, std::uint16_t code, std::uint16_t level) {
    if (data) std::fclose(data);
    data = nullptr;
    qdc_closestat(cv);
    job._E_Status = code;
    job._E_level = level;
    return level;
  }

  std::uint16_t send() {
    const std::string fname = job._fsw.empty() ? job._D_Name : job._fsw;
    if (tr.own_file_kind) {
      // A file already in the transport's own form goes as it stands.
      std::uint16_t kind = job.kind;
      tr.own_file_kind(fname.c_str(), kind);
      job.kind = kind;
    }
    g._kind = job.kind;
    qdctrans_name6(job._D_Name, g._D_Name);
    g._AktIdent = job.cmd;
    g._tid = job.tid;
    std::uint8_t blk[QDC_BLKDATA] = {};
    qdc_telout out = qdc_telout_of(lk, blk);
    std::FILE* data = nullptr;
    if (!(job.cmd == 'S' && job.parf.empty())) {
      const std::uint16_t rc = qdc_chkhead(cv, data, job, s.device_version, out);
      if (data) std::fclose(data);
      data = nullptr;
      if (rc != 0) return fail(data, rc, 3);
    }
    if (job.P_len > 0) {
      const std::uint32_t n = std::min<std::uint32_t>(job.P_len, QDC_PFELD);
      std::memcpy(g._P_Feld, job.P_Feld.data(), n);
      g._P_len = n;
      qdc_trace(s, 2, "qdc_trans : P_len %hd P_Feld: %s \n", static_cast<short>(job.P_len),
                job.pfeld_text().c_str());
    }
    qdc_resumestate& R = j.resume;
    std::uint8_t head[QDC_HEADMAX] = {};
    std::uint16_t hkind = 0, hsize = 0;
    if (job.kind == 2) {
      if (const auto end = open_table(data, fname, head, hkind, hsize)) return *end;
    } else {
      job.total = job.P_len > 0 ? 0 : (job.kind == 3 ? job.total : job.done);
    }
    job._E_level = 0;
    if (job.cmd == 'R' && !job.parf.empty() && job.kind == 2) {
      const std::uint16_t lv = select(data, head, hkind, hsize, out);
      if (lv != 0 || job._E_Status != 0) {
        if (data) std::fclose(data);
        data = nullptr;
        qdc_closestat(cv);
        return lv;
      }
    }
    if (job.kind == 2 && tr.block_limit != 0 && !fits_block_numbers()) {
      // Found before the first telegram: the device gets nothing of the table.
      return fail(data, QDC_E_BLOCKCOUNT, 3);
    }
    const std::uint32_t base = R.pos.sent_before;
    if (const auto end = announce(data, head, hkind, hsize, out)) return *end;
    std::uint16_t kept_nr = 0, kept_lv = 0;
    if (job.P_len == 0 || g._AktIdent == 'r') {
      if (!send_records(data, head, hkind, hsize, out, base, kept_nr, kept_lv)) return end_send(data);
    } else {
      lpath();
    }
    return end_send(data, kept_nr, kept_lv);
  }

  // Opens the table to send, reads its header and places the file at the
  // first record to send (the first one, or where a broken send resumes).
  // The level the send ends with, or nothing to go on.
  std::optional<std::uint16_t> open_table(std::FILE*& data, const std::string& fname, std::uint8_t* head,
                                          std::uint16_t& hkind, std::uint16_t& hsize) {
    qdc_resumestate& R = j.resume;
    std::uint32_t count = 0;
    const bool delall = job.pfeld_text().rfind("DELALL", 0) == 0;
    if (!job.staf.empty()) qdc_inistat(cv, job, 0, R.pos);
    std::uint16_t lv = qdc_rdhead(cv, data, head, job, s.device_version, hkind, hsize, count, QDC_FS_SEND);
    if (lv > 1) {
      if (data) std::fclose(data);
      data = nullptr;
      qdc_closestat(cv);
      return job._E_level;
    }
    if (hsize != 1346 && hsize != 2946) {
      // A file that is no table must not pass for an empty one.
      char text[QDC_ERRTEXT_MAX + 1];
      std::snprintf(text, sizeof text, "fname=%s, headsize=%hu", fname.c_str(), hsize);
      job.errtext = text;
      return fail(data, QDC_E_FEMPTY, 3);
    }
    if (count == 0) {
      lv = qdc_chkblk(cv, data, hsize, count);
      if (lv > 1) return fail(data, g._Q_Nummer, lv);
    }
    job.reclen = rd16(head + hsize - 6);
    g._Blklen = job.reclen;
    job.done = 0;
    if (job.resume && R.offset > hsize) {
      const long at = data ? std::ftell(data) : -1;
      if (at < 0 || static_cast<std::uint32_t>(at) >= R.offset) return fail(data, QDC_E_FEMPTY, 3);
      if (std::fseek(data, static_cast<long>(R.offset), SEEK_SET) != 0) return fail(data, QDC_E_FEMPTY, 3);
      job.total = count > R.pos.sent_before ? count - R.pos.sent_before : 0;
    } else {
      job.total = count;
      R.offset = hsize;
      R.pos.sent_before = 0;
      R.pos.stat_before = 0;
    }
    if (job.total == 0 && !delall) {
      qdc_trace(s, 9, "qdc_trans: file->_E_level=%hd, file->_E_Status=%hu \n", static_cast<short>(0),
                static_cast<unsigned short>(QDC_E_EOF));
      if (data) std::fclose(data);
      data = nullptr;
      qdc_closestat(cv);
      job._E_Status = QDC_E_EOF;
      job._E_level = 0;
      return 0;
    }
    job._E_Status = 0;
    return std::nullopt;
  }

  // Tells the device that a table comes, in the way the transport carries
  // records, and judges its answer. The level the send ends with, or
  // nothing to go on with the records.
  std::optional<std::uint16_t> announce(std::FILE*& data, const std::uint8_t* head, std::uint16_t hkind,
                                        std::uint16_t hsize, qdc_telout& out) {
    g.arec = job.total;
    g.maxrec = job.total;
    g._AktIdent = job.cmd;
    g._FolgKenn = 0;
    g._tid = job.tid;
    std::uint16_t lev = 0;
    switch (tr.form) {
      case qdc_recform::telegrams:
        if (job.P_len > 0 && job.cmd == 'S') {
          g._AktIdent = 'L';
        } else if (job.opt & 1) {
          g._options = job.opt;
          g._AktIdent = 's';
        } else {
          g._AktIdent = 'K';
          job.tel_kind = 7;
          lk.tel_kind = 7;
          lev = qdc_request(lk);
        }
        break;
      case qdc_recform::exchange:
        // One request carries the whole table: its records are read into the
        // exchange file while the request is written.
        lev = exchange(data, head, hkind, hsize, out);
        if (lev == 0 && g._E_level > 1) return end_send(data);
        break;
      case qdc_recform::blocks:
        lk.tel_kind = 0;
        lev = qdc_request(lk);
        break;
      case qdc_recform::none:
        return fail(data, QDC_E_LETTER, 4);
    }
    qdctrans_ack(s);
    qdctrans_statline(s, job);
    if (lev > 1) {
      take_tel(job, g);
      if (data) std::fclose(data);
      data = nullptr;
      qdc_closestat(cv);
      return job._E_level;
    }
    const char a = g._AktIdent;
    if (a == 's' || a == 'r' || a == 'L' || a == 'k') {
      switch (tr.form) {
        case qdc_recform::exchange:
          // The exchange took the table with the request.
          return end_send(data);
        case qdc_recform::telegrams:
          if (a != 'L') g._AktIdent = job.cmd == 'R' ? 'r' : job.cmd;
          job.tel_kind = 9;
          lk.tel_kind = 9;
          break;
        case qdc_recform::blocks:
        case qdc_recform::none:
          break;
      }
    } else if (a == 'e') {
      take_tel(job, g);
      return end_send(data);
    } else {
      g._Q_Nummer = 0;
      g._E_level = 3;
      return end_send(data);
    }
    return std::nullopt;
  }

  // Sends the table's records block by block until the last one, a
  // failure or the user's break; the resume state follows every block, so
  // that a repetition starts with the first block the device has not
  // taken. `base` counts the records sent before this job. False when no
  // record can go out (the job's result is in the telegram state); the
  // last reported device error is kept in kept_nr and kept_lv.
  bool send_records(std::FILE*& data, std::uint8_t* head, std::uint16_t hkind, std::uint16_t hsize,
                    qdc_telout& out, std::uint32_t base, std::uint16_t& kept_nr, std::uint16_t& kept_lv) {
    qdc_resumestate& R = j.resume;
    qdc_fbl fbl{};
    if (!field_blocks(fbl, head, hsize)) return false;
    if (job.cmd == 'R' && !job.parf.empty()) qdc_markfields(cv.tel, fbl);
    char missing[4] = {};
    if (job.kind == 2 && !qdc_keys_sent(cv.tel, fbl, head, hsize, missing)) {
      // Records without their key would overwrite one another on the device.
      char text[QDC_ERRTEXT_MAX + 1];
      std::snprintf(text, sizeof text, "key field %.4s is not among the device's fields", missing);
      set_errtext(job, text);
      g._Q_Nummer = QDC_E_KEYNOTSENT;
      g._E_level = 6;
      return false;
    }
    g.maxrec = job.total;
    g._ablk = job._ablk;
    g.arec = 0;
    // Blocks read in this job; the 16-bit block number wraps, this does not.
    std::uint32_t blocks = job._ablk;
    bool last = false;
    const std::uint16_t filter = filter_mode();
    while (g._E_level < 3 && !last) {
      if (qdc_break_requested()) {
        // The user broke the run: what is left starts with the next record.
        R.pos.sent_before = base + blocks;
        if (data) R.offset = static_cast<std::uint32_t>(std::ftell(data));
        g._Q_Nummer = QDC_Q_BREAK;
        g._E_level = 6;
        take_tel(job, g);
        break;
      }
      g._AktIdent = job.cmd == 'S' ? 'S' : (telegrams() ? 'S' : 'R');
      std::uint16_t blev = 0;
      if (job.kind == 2 && g.arec < g.maxrec) {
        R.offset = data ? static_cast<std::uint32_t>(std::ftell(data)) : 0;
        blev = PCread(cv, data, job.reclen, out, fbl, 1, hkind, QDC_FS_SEND, filter);
        if (blev > 2) {
          // Everything before this record went through. The record reader
          // may end with a level it did not put into the telegram state.
          R.pos.sent_before = base + blocks;
          g._E_level = std::max(g._E_level, blev);
          take_tel(job, g);
          break;
        }
        if (s.testmode >= 8)  // the time text is not made for a trace that is off
          qdc_trace(s, 8, "qdc_trans: %s:file->_ablk=%hu \n", qdc_timetext().c_str(), job._ablk);
        ++job._ablk;
        g._ablk = job._ablk;
        ++blocks;
      }
      last = g.arec >= g.maxrec;
      g._FolgKenn = last ? 0 : 1;
      bool sent_ok = true;
      if (blev < 2) {
        qdc_trace(s, 2, "qdc_trans: before edv_se_data: file->_ablk=%hu \n", job._ablk);
        const std::uint16_t terr = qdc_send_block(lk);
        qdc_trace(s, 2, "qdc_trans: after edv_se_data: tel_err=%hu \n", terr);
        qdc_trace(s, 2, "qdc_trans: g_tel._E_level=%hd, g_tel._Q_Nummer=%hu \n", g._E_level, g._Q_Nummer);
        sent_ok = g._E_level < 2;
      }
      qdctrans_ack(s);
      if (g.arec % 10 == 0) qdctrans_statline(s, job);
      if (sent_ok) {
        if (g._AktIdent == 'e') {
          job._E_Status = g._Q_Nummer;
        } else if ((g._AktIdent == 's' || g._AktIdent == 'r') && last) {
          // The device has taken the whole table: nothing is left to resume.
          job.resume = 0;
          R.offset = 0;
          R.pos.sent_before = 0;
        }
        if (g._TCP_Nummer != 0 && !g._statwritten) {
          qdc_trace(s, 9, "qdc_trans: _TCP_Nummer=%hu _TCP_Level=%hu \n", g._TCP_Nummer, g._TCP_Level);
          kept_nr = g._TCP_Nummer;
          kept_lv = g._TCP_Level;
          set_errtext(job, g._E_Text);
        }
      } else {
        // The block in flight is not acknowledged: a repetition starts with it.
        R.pos.sent_before = base + (blocks > 0 ? blocks - 1u : 0u);
        R.pos.stat_before = R.pos.sent_before;
        take_tel(job, g);
      }
      if (cv.staf) {
        qdc_statblock(cv, head, R.pos);
      }
    }
    return true;
  }

  // Data blocks carry a block number of a bounded range (1 for the first): a
  // table that needs more blocks than that counts is refused whole rather
  // than sent half-way under repeated numbers. A block holds the records the
  // conversion packs into one.
  bool fits_block_numbers() {
    const std::uint32_t k = qdc_blockrecs(cv, job.reclen, job.total);
    const std::uint64_t blocks = (static_cast<std::uint64_t>(job.total) + k - 1) / k;
    if (blocks <= tr.block_limit) return true;
    char text[QDC_ERRTEXT_MAX + 1];
    std::snprintf(text, sizeof text, "records=%lu, blocks=%llu, at most %lu blocks",
                  static_cast<unsigned long>(job.total), static_cast<unsigned long long>(blocks),
                  static_cast<unsigned long>(tr.block_limit));
    job.errtext = text;
    qdc_trace(s, 2, "qdc_trans: %s\n", text);
    return false;
  }

  // The field block list of the table's records and the telegram lengths;
  // false when a field cannot be carried (a weight field, an unknown type):
  // then no record goes out, and the job fails rather than pass a table sent
  // without it for a whole one.
  bool field_blocks(qdc_fbl& fbl, const std::uint8_t* head, std::uint16_t hsize) {
    std::uint16_t rc = 0;
    const std::uint16_t flv = PCfbl(cv, fbl, head, hsize, rc);
    std::uint16_t reclen = 0;
    const std::uint16_t glv = PCgetlen(cv, reclen, 1);
    if (flv <= 1 && glv <= 1) return true;
    if (flv > 1) g._Q_Nummer = rc;
    g._E_level = std::max(flv, glv);
    return false;
  }

  std::uint16_t filter_mode() const {
    return (s.g_cmdpar.filt & 2) ? QDF_DROP : (s.g_cmdpar.filt & 8) ? QDF_TRUNC : QDF_NONE;
  }

  // A send over the file exchange: the descriptors come from the table's
  // header, and the transport pulls the records one by one while it writes
  // the request. Returns the request's level; 0 with a level in the
  // telegram state when the fields cannot be carried.
  std::uint16_t exchange(std::FILE*& data, const std::uint8_t* head, std::uint16_t hkind, std::uint16_t hsize,
                         qdc_telout& out) {
    lk.tel_kind = job.cmd == 'S' ? 9 : job.tel_kind;
    qdc_fbl fbl{};
    if (job.kind == 2) {
      qdc_headslots(cv, head, hsize);
      if (!field_blocks(fbl, head, hsize)) return 0;
    }
    g._ablk = 0;
    const std::uint16_t filter = filter_mode();
    // 3 once every record is read; a record the filter leaves out is passed
    // over, and one that cannot be read (level 3 or more while records
    // remain) fails the request rather than cut the table short.
    // Counted apart from the 16-bit block number, which wraps in a table of
    // more than 65535 records.
    std::uint32_t taken = 0;
    auto next_record = [&]() -> std::uint16_t {
      for (;;) {
        if (job.kind != 2 || taken >= g.maxrec) return 3;
        const std::uint16_t lv = PCread(cv, data, job.reclen, out, fbl, 1, hkind, QDC_FS_SEND, filter);
        ++taken;
        ++job._ablk;
        g._ablk = job._ablk;
        if (lv == 2) continue;
        return lv >= 3 ? std::max<std::uint16_t>(lv, 4) : lv;
      }
    };
    const std::string prepared = job.kind == 3 ? (job._fsw.empty() ? job._D_Name : job._fsw) : std::string();
    return qdc_request_table(lk, next_record, prepared);
  }

  // The selection pass of an R job with a parameter file: counts the records
  // inside the key ranges, so that the device is told how many will come.
  // Returns a level above 0, or 0 with the job's result set when nothing is
  // to be sent, or 0 to go on with the file positioned where the send begins.
  std::uint16_t select(std::FILE*& data, std::uint8_t* head, std::uint16_t& hkind, std::uint16_t& hsize,
                       qdc_telout& out) {
    const long resume_at = data ? std::ftell(data) : -1;
    if (data) std::fclose(data);
    data = nullptr;
    std::uint32_t count = 0;
    std::uint16_t lv = qdc_rdhead(cv, data, head, job, s.device_version, hkind, hsize, count, 6);
    if (lv > 1) {
      return lv;
    }
    std::uint16_t tlen = 0;
    PCgetlen(cv, tlen, 0);
    qdc_fbl none{};
    std::uint32_t selected = 0;
    for (std::uint32_t done = 0; done < job.total && data; ++done) {
      lv = PCread(cv, data, job.reclen, out, none, 0, hkind, QDC_FS_CHECK, QDF_KEYS);
      if (lv >= 4) {
        job._E_Status = g._Q_Nummer;
        job._E_level = lv;
        return lv;
      }
      if (lv >= 3) break;
      if (lv < 2) ++selected;
    }
    qdctrans_ack(s);
    job.total = selected;
    job.done = 0;
    if (data) std::fclose(data);
    data = nullptr;
    if (selected == 0) {
      job._E_Status = QDC_E_NOSEL;
      job._E_level = 1;
      return 1;
    }
    job._E_Status = 0;
    job._E_level = 0;
    job.desc_size = 0;
    g._Q_Feldanz = 0;
    std::memset(g._tlen, 0, sizeof g._tlen);
    lv = qdc_rdhead(cv, data, head, job, s.device_version, hkind, hsize, count, QDC_FS_SEND);
    if (lv > 1) return lv;
    // Back to where the send begins (the first record, or a resumed one).
    if (data && resume_at > hsize && std::fseek(data, resume_at, SEEK_SET) != 0) {
      job._E_Status = QDC_E_FEMPTY;
      job._E_level = 3;
      return 3;
    }
    return 0;
  }

  // A send with a parameter field and no table data: the field goes out and
  // the answers are read.
  void lpath() {
    if (telegrams()) {
      job.cmd = 'L';
      g._AktIdent = 'L';
      job.tel_kind = 1;
      lk.tel_kind = 1;
      qdc_request(lk);
      qdctrans_ack(s);
    }
    lk.tel_kind = 5;
    while (g._E_level < 3 && g._FolgKenn == 1) {
      const std::uint16_t rc = qdc_receive_block(lk);
      if (g.arec % 10 == 0) qdctrans_statline(s, job);
      if (rc != 0) {
        take_tel(job, g);
      } else if (telegrams() && g._AktIdent == 'l') {
        job._E_Status = g._Q_Nummer;
        qdc_skip_dummy(lk);
        if (g._E_level > 1) job._E_level = g._E_level;
      } else if (g._AktIdent == 'e') {
        job._E_Status = g._Q_Nummer;
      }
      qdctrans_ack(s);
      if (g._TCP_BLK && g._Q_Nummer == 0 && g._FolgKenn == 0) break;
    }
    if (g.arec > 0) --g.arec;
  }

  std::uint16_t end_send(std::FILE*& data, std::uint16_t kept_nr = 0, std::uint16_t kept_lv = 0) {
    qdc_closestat(cv);
    if (data) std::fclose(data);
    data = nullptr;
    if (g._E_level == 0) {
      job._E_Status = kept_nr;
      job._E_level = kept_lv;
    } else {
      job._E_Status = g._Q_Nummer;
      job._E_level = g._E_level;
    }
    job.done = g.arec;
    job.st_written = g._statwritten;
    qdctrans_statline(s, job);
    return job._E_level;
  }

  // ---- disconnect and dial -------------------------------------------------------------

  std::uint16_t disconnect() {
    if (qdc_tr_has(tr, QDC_TR_CONNECTION)) {
      const std::uint16_t rc = qdc_exit(lk);
      job._E_Status = rc;
      job._E_level = rc == 0 ? 0 : 3;
      return job._E_level;
    }
    const std::uint16_t mo = j.ops.chkmo(s);
    if (mo == QDC_Q_NOCARRIER) return 0;
    return j.ops.hangup(s, job);
  }

  std::uint16_t dial() {
    if (s.qdc_conf._modem <= 0) {
      job._E_Status = QDC_E_NODIAL;
      job._E_level = 5;
      return 5;
    }
    if (job.P_len > 78) {
      job._E_Status = QDC_E_SIZE;
      job._E_level = 3;
      return 3;
    }
    for (std::uint32_t i = 0; i < job.P_len; ++i)
      if (job.P_Feld[i] == 'k' || job.P_Feld[i] == 'K') job.P_Feld[i] = ',';
    job.total = static_cast<std::uint32_t>(s.qdc_conf._wcmd);
    job.done = 0;
    job.tid = 0;
    job.dial = job.P_Feld.data();
    return j.ops.dial(s, job);
  }

  // The link settings for this job: none for a password job or a device
  // program before 4.44 (which gets no record blocks either), else the
  // device file's KENN, COMP and PACK; the time-outs follow them. The link
  // and the conversion read both from the run's records. A transport that
  // takes none has them cleared.
  void link_control() {
    EdvCtrl& ec = s.edv_conf.edvCtrl;
    if (!has(QDC_TR_LINKCONTROL)) {
      ec = EdvCtrl{};
      s.qdc_conf.BLCK = 0;
      return;
    }
    if (job.cmd == 'P') {
      ec = EdvCtrl{};
    } else if (s.qdc_conf.devversion >= 444) {
      ec = EdvCtrl{static_cast<std::int16_t>(s.dev.KENN), s.dev.COMP, s.dev.PACK};
    } else {
      ec = EdvCtrl{};
      s.qdc_conf.BLCK = 0;
    }
    qdc_timeouts(s, s.dev);
  }

  std::uint16_t run() {
    qdc_trace(s, 9, "%s qdctrans: start of qdctrans\n", qdc_timetext().c_str());
    const std::uint16_t lr = qdc_dlock(s);
    if (lr != 0) {
      // Refused by another engine's lock: that lock is not ours to remove.
      job._E_Status = lr;
      job._E_level = 6;
      return 6;
    }
    job.desc_size = 0;
    job._ablk = 0;
    job.done = 0;
    job.total = 0;
    job._E_Status = 0;
    job._E_level = 0;
    job.st_written = 0;
    job.errtext.clear();
    link_control();
    if (has(QDC_TR_JOBTIMEOUTS)) qdc_timeouts(s, s.dev);
    g = qdc_tel{};
    std::uint16_t level = 0;
    switch (job.cmd) {
      case 'B':
        level = 0;
        break;
      case 'M':
      case 'N':
      case 'P':
        level = param();
        break;
      case 'R':
      case 'S':
        level = send();
        break;
      case 'H':
        level = qdctrans_fetch(s, job);
        break;
      case 'T':
        level = disconnect();
        break;
      case 'W':
        level = dial();
        break;
      default:
        job._E_Status = QDC_E_LETTER;
        job._E_level = 4;
        level = 4;
        break;
    }
    qdctrans_statline(s, job);
    qdc_trace(s, 9, "qdctrans: end of qdctrans\n");
    qdc_dunlock(s);
    return level;
  }
};

}  // namespace

std::uint16_t qdctrans(QdcState& s, QdcJob& job) {
  Trans t(s, job);
  return t.run();
}
