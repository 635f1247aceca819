// The fetch branch of the transfer loop: a table from the device into a .QD
// file, with the local import, the book-keeping tables, resume after a break
// and the rollback of a block the device will send again.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>

#include "conv/qdcpcwrite.h"
#include "core/qdcclock.h"
#include "core/qdcenv.h"
#include "core/qdcstate.h"
#include "jobs/qdctcm.h"
#include "jobs/qdctrans.h"
#include "qd/qd.h"
#include "report/console.h"
#include "report/qdclog.h"

namespace {

std::uint16_t rd16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
std::uint32_t rd32(const std::uint8_t* p) {
  return rd16(p) | (std::uint32_t(rd16(p + 2)) << 16);
}
void wr32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

long fsize(std::FILE* f) {
  const long keep = std::ftell(f);
  if (std::fseek(f, 0, SEEK_END) != 0) return -1;
  const long n = std::ftell(f);
  std::fseek(f, keep, SEEK_SET);
  return n;
}

// Moves `from` to `to` without replacing a file already there: a second
// result of the same second gets "_1", "_2", ... behind its name.
bool move_noreplace(const std::string& from, const std::string& to, std::string& used) {
  for (int n = 0; n < 1000; ++n) {
    used = n == 0 ? to : to + "_" + std::to_string(n);
    if (::link(from.c_str(), used.c_str()) == 0) {
      ::unlink(from.c_str());
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

// The file position after the first `count` records behind the header, found
// by their length words; `count` is lowered to the records really there.
long records_end(std::FILE* f, std::uint16_t hsize, std::uint32_t& count) {
  if (std::fseek(f, hsize, SEEK_SET) != 0) {
    count = 0;
    return hsize;
  }
  const long total = fsize(f);
  long pos = hsize;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint8_t w[2];
    if (std::fseek(f, pos, SEEK_SET) != 0 || std::fread(w, 1, 2, f) != 2) {
      count = i;
      break;
    }
    const std::uint16_t L = rd16(w);
    if (L < 2 || pos + L > total) {
      count = i;
      break;
    }
    pos += L;
  }
  std::fseek(f, pos, SEEK_SET);
  return pos;
}

struct Fetch {
  QdcState& s;
  QdcJob& job;
  qdc_jobstate& j;
  qdc_link& lk;
  qdc_conv& cv;
  qdc_tel& g;
  const qdc_transport& tr;
  std::FILE* data = nullptr;
  std::uint8_t head[QDC_HEADMAX] = {};
  std::uint16_t hkind = 0, hsize = 0;
  std::string result_name;  // book-keeping result file, when one is built
  bool make_boks = false;
  std::uint8_t differs = 1;  // the file's layout differs from the device's blocks

  // Acknowledges the last numbered block; blocks the device has already
  // sent beyond it stay in hand.
  void ack() { qdc_acknowledge(lk, true); }

  Fetch(QdcState& st, QdcJob& jb)
      : s(st), job(jb), j(qdc_jobs(st)), lk(*j.lk), cv(*j.cv), g(j.lk->tel), tr(j.lk->transport()) {}
  ~Fetch() {
    if (data) std::fclose(data);
  }

  void take_tel() {
    job._E_Status = g._Q_Nummer;
    job._E_level = g._E_level;
    job.st_written = g._statwritten;
  }
  std::uint16_t fail(std::uint16_t code, std::uint16_t level) {
    if (data) std::fclose(data);
    data = nullptr;
    job._E_Status = code;
    job._E_level = level;
    return level;
  }
  std::uint16_t create_failed(const std::string& name) {
    const std::uint16_t level = qdctrans_createfail(s, job, name);
    if (data) std::fclose(data);
    data = nullptr;
    return level;
  }

  std::string data_name() const {
    if (job._fsw.empty() || job._fsw.size() >= 256) return job._D_Name;
    return job._fsw;
  }

  bool local_import() {
    const auto imp = qdc_getenv(s, "QDC_IMP");
    if (!imp) return false;
    std::string src;
    if (const auto d = qdc_getenv(s, "QDC_DATA")) src = d->substr(0, 256) + "/";
    src += imp->substr(0, 256) + data_name().substr(0, 256);
    const std::string dst = data_name();
    if (qdc_fcopy(src, dst, 0)) return false;
    qd_handle* h = qd_open(dst);
    if (!h) return false;
    const i32 n = qd_record_count(h);
    const std::uint32_t count = n < 0 ? 0 : static_cast<std::uint32_t>(n);
    job.done = job.total = count;
    g.arec = 0;
    g.maxrec = count;
    qdc_console& con = console_of(s);
    if (con.row >= 0) {
      qdc_statusline(con, 'I', qdc_screenvals_of(g));
      for (std::uint32_t i = 0; i < count; ++i) {
        ++g.arec;
        qdc_statusline(con, 'A', qdc_screenvals_of(g));
        // The pause only paces what the status screen shows.
        s.clock->sleep_ms(20);
      }
    }
    qd_close(h);
    job._E_Status = 0;
    job._E_level = 0;
    return true;
  }

  // The work and result names of a book-keeping fetch; false ends the job.
  bool bookkeeping(std::uint16_t& level) {
    level = 0;
    if (!job.datd.empty()) {
      const std::time_t now = s.clock->wall_time();
      char stamp[16];
      std::snprintf(stamp, sizeof stamp, "%010lu", static_cast<unsigned long>(now));
      job._fsw = qdc_joinpath(job.datd, "Boks.tmp");
      result_name = qdc_joinpath(job.datd, std::string("Boka_") + stamp);
    }
    std::FILE* f = nullptr;
    std::uint32_t count = 0;
    const std::uint16_t lv = qdc_rdhead(cv, f, head, job, s.device_version, hkind, hsize, count, 1);
    if (f) std::fclose(f);
    if (lv == 0) return true;
    const std::uint16_t code = job._E_Status;
    if (code == QDC_E_VERSION || code == QDC_E_FOPEN || code == QDC_E_FEMPTY) {
      if (code == QDC_E_VERSION) std::remove("BOKS");
      std::memcpy(g._D_Name, "BOKA  ", 6);
      make_boks = true;
      job._E_Status = 0;
      job._E_level = 0;
      return true;
    }
    level = lv;
    return false;
  }

  std::uint16_t run() {
    g._ablk = 0;
    g.arec = 0;
    g.maxrec = 1;
    g._FolgKenn = 0;
    g._tid = job.tid;
    qdctrans_name6(job._D_Name, g._D_Name);
    if (local_import()) return 0;
    switch (tr.form) {
      case qdc_recform::exchange:
        // The exchange-file transport carries no fetch: an untouched file
        // must not pass for a fetched table.
        job.errtext = "fetch not supported on FTP";
        return fail(QDC_E_NOFTPH, 3);
      case qdc_recform::blocks:
        block_form = true;
        break;
      case qdc_recform::telegrams:
      case qdc_recform::none:
        break;
    }
    const bool boks = std::memcmp(g._D_Name, "BOKS  ", 6) == 0;
    if (boks) {
      std::uint16_t lv = 0;
      if (!bookkeeping(lv)) {
        job._E_Status = g._Q_Nummer != 0 ? g._Q_Nummer : job._E_Status;
        job._E_level = lv;
        return lv;
      }
    }
    const std::string name = data_name();
    if (block_form) return block_request(name);
    std::uint32_t count = 0;
    std::uint16_t lv = qdc_rdhead(cv, data, head, job, s.device_version, hkind, hsize, count, 4);
    if (data) std::fclose(data);
    data = nullptr;
    job._E_Status = 0;
    job._E_level = 0;
    if (lv > 0) {
      // No usable file yet: the device describes the table.
      g._AktIdent = 'K';
      lk.tel_kind = 7;
      const std::uint16_t rl = qdc_request(lk);
      qdctrans_ack(s);
      if (rl > 1) {
        take_tel();
        if (!job.datd.empty()) job._fsw.clear();
        return job._E_level;
      }
      // A table with a field the telegrams cannot carry (a weight field, an
      // unknown type) cannot be fetched: the job fails before any file is made.
      std::uint16_t reclen = 0;
      const std::uint16_t glv = PCgetlen(cv, reclen, 0);
      if (glv > 1) return fail(g._Q_Nummer, glv);
      data = std::fopen(name.c_str(), "w+b");
      if (!data) return create_failed(name);
      job._fsw = name;
      job.reclen = reclen;
      const std::uint16_t mrc = qdc_mkhead(cv, data, head, job, s.device_version, s.engine_version, 1);
      if (mrc != 0) return fail(mrc, 3);
      std::fclose(data);
      data = nullptr;
    }
    data = std::fopen(name.c_str(), "rb");
    const long size = data ? fsize(data) : -1;
    if (size < 1346) {
      qdc_trace(s, 9, "qdc_trans: file->_E_level=%hd, file->_E_Status=%hu \n", static_cast<short>(3),
                static_cast<unsigned short>(QDC_E_EOF));
      return fail(QDC_E_EOF, 3);
    }
    lv = qdc_rdhead(cv, data, head, job, s.device_version, hkind, hsize, count, 6);
    if (data) std::fclose(data);
    data = nullptr;
    if (lv > 1) return job._E_level;
    // The same for a table file already there, before the device is asked:
    // the file is left as it was.
    if (const std::uint16_t clv = uncarried(); clv > 1) return clv;
    std::uint32_t before = job.resume ? count : 0;

    // The request.
    g._AktIdent = 'H';
    lk.tel_kind = job.parf.empty() ? 5 : 6;
    if (job.parf.empty()) {
      lv = qdc_request(lk);
    } else {
      // The parameter file's first record goes out as the request, built in
      // a telegram record of its own.
      if (const std::uint16_t rc = parameter_record(); rc != 0) return fail(rc, 3);
      g._AktIdent = 'H';
      lk.tel_kind = 6;
      lv = qdc_request(lk, true);
    }
    qdctrans_statline(s, job);
    if (lv > 1) {
      take_tel();
      drop_header_only(name);
      return job._E_level;
    }
    return receive(name, before);
  }

  // The answer's records come as data blocks in the conversion's block form
  // (else as text blocks).
  bool block_form = false;

  // The parameter file check: its first record into the request (0 or the
  // check's result code).
  std::uint16_t parameter_record() {
    std::uint8_t blk[QDC_BLKDATA] = {};
    qdc_telout out = qdc_telout_of(lk, blk, true);
    std::FILE* pf = nullptr;
    const std::uint16_t rc = qdc_chkhead(cv, pf, job, s.device_version, out);
    if (pf) std::fclose(pf);
    return rc;
  }

  // The fetch filter of /filt: bit 0 leaves out records with a value outside
  // its field, bit 2 cuts such values to their field.
  std::uint16_t filter_mode() const {
    return (s.g_cmdpar.filt & 1) ? QDF_DROP : (s.g_cmdpar.filt & 4) ? QDF_TRUNC : QDF_NONE;
  }

  // In block form the request goes out at once; the device's answer
  // describes the table, and the data file is made from it.
  std::uint16_t block_request(const std::string& name) {
    if (!job.parf.empty()) {
      // The parameter file's first record becomes the request data.
      if (const std::uint16_t rc = parameter_record(); rc != 0) return fail(rc, 3);
    }
    if (job.P_len > 0) {
      const std::uint32_t n = std::min<std::uint32_t>(job.P_len, QDC_PFELD);
      std::memcpy(g._P_Feld, job.P_Feld.data(), n);
      g._P_len = n;
    }
    g._AktIdent = 'H';
    lk.tel_kind = 0;
    const std::uint16_t lv = qdc_request(lk);
    qdctrans_statline(s, job);
    if (lv > 1) {
      take_tel();
      return job._E_level;
    }
    if (g._AktIdent != 'h') {
      take_tel();
      if (job._E_level == 0) job._E_level = 3;
      return job._E_level;
    }
    std::uint16_t reclen = 0;
    const std::uint16_t glv = PCgetlen(cv, reclen, 0);
    if (glv > 1) return fail(g._Q_Nummer, glv);
    job.reclen = reclen;
    return receive(name, 0);
  }

  // 0, or the level of the failed job when the descriptors or the table
  // file's layout hold a field the telegrams cannot carry.
  std::uint16_t uncarried() {
    std::uint16_t reclen = 0;
    const std::uint16_t glv = PCgetlen(cv, reclen, 0);
    if (glv > 1) return fail(g._Q_Nummer, glv);
    qdc_fbl fbl{};
    std::uint16_t rc = 0;
    const std::uint16_t flv = PCfbl(cv, fbl, head, hsize, rc);
    return flv > 1 ? fail(rc, flv) : 0;
  }

  // A failed fetch leaves no file that holds a header and nothing else: the
  // callers take an existing table file for a fetched one.
  void drop_header_only(const std::string& name) {
    std::FILE* f = std::fopen(name.c_str(), "rb");
    if (!f) return;
    std::uint8_t w[2] = {};
    const bool got = std::fread(w, 1, 2, f) == 2;
    const long size = fsize(f);
    std::fclose(f);
    const std::uint16_t h = got ? rd16(w) : 0;
    if ((h == 1346 || h == 2946) && size == h) std::remove(name.c_str());
  }

  std::uint16_t receive(const std::string& name, std::uint32_t before) {
    g._ablk = 0;
    g.arec = 0;
    g.maxrec = QDC_TOTAL_UNKNOWN;
    if (make_boks) {
      std::FILE* b = std::fopen("BOKS", "w+b");
      if (!b) return create_failed("BOKS");
      QdcJob bj = job;
      bj.reclen = 0;
      std::uint8_t bh[QDC_HEADMAX] = {};
      qdc_mkhead(cv, b, bh, bj, s.device_version, s.engine_version, 1);
      std::fclose(b);
    }
    qdc_fbl fbl{};
    std::uint16_t rc = 0;
    data = std::fopen(name.c_str(), "r+b");
    std::uint32_t count = 0;
    bool created = false;
    if (!data) {
      data = std::fopen(name.c_str(), "w+b");
      if (!data) {
        return create_failed(name);
      }
      created = true;
      job._fsw = name;
      qdc_mkhead(cv, data, head, job, s.device_version, s.engine_version, 1);
      hsize = rd16(head);
      hkind = hsize == 2946 ? QDC_KIND_HE93 : QDC_KIND_HE922;
      before = 0;
    } else if (fsize(data) < 1346) {
      qdc_mkhead(cv, data, head, job, s.device_version, s.engine_version, 1);
      hsize = rd16(head);
      hkind = hsize == 2946 ? QDC_KIND_HE93 : QDC_KIND_HE922;
      before = 0;
    } else {
      // In block form the blocks follow the device's description, which the
      // file's own is mapped onto; it must not replace it.
      const std::uint16_t lv =
          qdc_rdhead(cv, data, head, job, s.device_version, hkind, hsize, count, block_form ? 4 : 6);
      if (lv > 1) {
        return job._E_level;
      }
      before = job.resume ? count : 0;
    }
    std::uint16_t flv = 0;
    if (block_form) {
      std::uint16_t level = 0;
      qdc_desccopy copy;
      flv = PCfbl_hdr(cv, hkind, differs, head, hsize, copy, rc, level, fbl);
    } else {
      flv = PCfbl(cv, fbl, head, hsize, rc);
    }
    if (hsize != 1346 && hsize != 2946) return fail(QDC_E_FEMPTY, 3);
    if (flv > 1) {
      // The file's own layout has a field the telegrams cannot carry: no
      // record could be placed in it.
      if (created) {
        std::fclose(data);
        data = nullptr;
        std::remove(name.c_str());
      }
      return fail(rc, flv);
    }
    const std::uint16_t maxlen = rd16(head + hsize - 6);
    const bool bok = std::memcmp(g._D_Name, "BOKA  ", 6) == 0 || std::memcmp(g._D_Name, "BOKS  ", 6) == 0;
    qdc_fetchstate& F = j.fetch;
    if (!job.resume) {
      F.rejected = 0;
      F.lastrecs = 0;
      std::fclose(data);
      data = std::fopen(name.c_str(), "w+b");
      if (!data) return create_failed(name);
      wr32(head + hsize - 4, 0);
      qdc_mkhead(cv, data, head, job, s.device_version, s.engine_version, 2);
      before = 0;
    } else {
      if (F.rejected > 0 && !bok && F.rejected == F.lastblk)
        before -= std::min<std::uint32_t>(before, F.lastrecs);
      else
        F.lastrecs = 0;
      F.rejected = 0;
      // Whatever lies behind the counted records (a block rolled back or
      // rejected) is cut off, so that the resumed records follow at once.
      const long pos = records_end(data, hsize, before);
      std::fflush(data);
      if (::ftruncate(::fileno(data), pos) != 0) return fail(QDC_E_FWRITE, 3);
      wr32(head + hsize - 4, before);
      qdc_mkhead(cv, data, head, job, s.device_version, s.engine_version, 3);
      std::fseek(data, pos, SEEK_SET);
    }
    job.total = 1;
    std::uint16_t reclen = 0;
    PCgetlen(cv, reclen, 1);
    cv.tel._Reclen = reclen;
    cv.tel._Blklen = reclen;
    return loop(name, before, maxlen, fbl);
  }

  std::uint16_t loop(const std::string& name, std::uint32_t before, std::uint16_t maxlen, qdc_fbl& fbl) {
    qdc_fetchstate& F = j.fetch;
    bool ack_pending = false;
    long prev = std::ftell(data);
    std::uint32_t recs_last = 0;
    std::uint16_t kept_nr = 0, kept_lv = 0;
    std::uint16_t receive_rc = 0;
    while (g._E_level < 3 && g._FolgKenn == 1) {
      if (qdc_break_requested()) {
        // The user broke the run: the job driver's break check ends it.
        g._Q_Nummer = QDC_Q_BREAK;
        g._E_level = 6;
        break;
      }
      qdc_receive_block(lk);
      if (g._ablk % 10 == 0) qdctrans_statline(s, job);
      prev = std::ftell(data);
      if ((g._AktIdent == 'h' || g._AktIdent == 'H') && g._Blklen > 0 && g._E_level < 3) {
        const std::uint32_t arec0 = cv.tel.arec;
        std::uint16_t lv = 6;
        if (block_form) {
          const std::uint8_t* blk = lk.session() ? lk.session()->block_data() : nullptr;
          if (blk) lv = PCwrite(cv, data, maxlen, blk, fbl, differs, hkind, filter_mode());
        } else if (qdc_textblocks* src = qdc_blocks_of(lk)) {
          lv = PCwrite_text(cv, data, maxlen, *src, fbl, hkind);
        }
        recs_last = cv.tel.arec - arec0;
        F.lastrecs = static_cast<std::uint16_t>(recs_last);
        F.lastblk = static_cast<std::uint16_t>(g._ablk + 1);
        if (!data) return fail(g._Q_Nummer != 0 ? g._Q_Nummer : static_cast<std::uint16_t>(QDC_E_FWRITE), 3);
        if (lv > 1) {
          g._E_level = lv;
        } else {
          if (g._TCP_Blknr != 0) {
            ack_pending = true;
            ack();
          }
          ++g._ablk;
          wr32(head + hsize - 4, before + g.arec);
          qdc_trace(
              s, 9,
              hsize == 2946 ? "qdc_trans: HEAD.HE93._blkanz=%ld \n" : "qdc_trans: HEAD.HE922._blkanz=%ld \n",
              static_cast<long>(before + g.arec));
          // Records that never reach the disk must not pass for a fetched
          // table: a count that cannot be written (the records before it
          // could not be flushed) ends the fetch as a write failure.
          if (qdc_mkhead(cv, data, head, job, s.device_version, s.engine_version, 3) != 0 ||
              std::fseek(data, 0, SEEK_END) != 0) {
            g._Q_Nummer = QDC_E_FWRITE;
            g._E_level = 3;
          }
        }
        qdc_trace(s, 9, "qdc_trans: g_tel._FolgKenn=%d \n", g._FolgKenn);
      } else if (g._AktIdent == 'e') {
        receive_rc = g._Q_Nummer;
      }
      if (g._TCP_Nummer != 0) {
        qdc_trace(s, 9, "qdc_trans: _TCP_Nummer=%hu _TCP_Level=%hu \n", g._TCP_Nummer, g._TCP_Level);
        kept_nr = g._TCP_Nummer;
        kept_lv = g._TCP_Level;
        const std::string t(g._E_Text, ::strnlen(g._E_Text, sizeof g._E_Text));
        if (!t.empty()) job.errtext = t.substr(0, QDC_ERRTEXT_MAX);
      }
    }
    (void)receive_rc;
    if (std::fflush(data) != 0 && g._E_level < 3) {
      g._Q_Nummer = QDC_E_FWRITE;
      g._E_level = 3;
    }
    take_tel();
    long pos = std::ftell(data);
    if (ack_pending && g._E_level >= 4 && pos > prev) {
      // The device sends the last block again: it leaves the file entirely.
      qdc_trace(s, 9, "qdc_trans: reset file position at ulTCP_Blknr=%ld \n",
                static_cast<long>(g._TCP_Blknr));
      std::fflush(data);
      if (::ftruncate(::fileno(data), prev) == 0) {
        const std::uint32_t n = rd32(head + hsize - 4);
        wr32(head + hsize - 4, n - std::min<std::uint32_t>(n, recs_last));
        qdc_mkhead(cv, data, head, job, s.device_version, s.engine_version, 3);
        pos = prev;
      }
    }
    std::fclose(data);
    data = nullptr;
    if (pos == 0 || (!job.datd.empty() && pos == 2946)) std::remove(name.c_str());
    const bool failed = g._E_level >= 2 || (g._E_level == 0 && kept_lv >= 2);
    if (failed && pos == hsize) std::remove(name.c_str());
    if (!result_name.empty() && pos > 0) {
      std::string used;
      if (!move_noreplace(name, result_name, used)) {
        qdc_trace(s, 2, "qdc_trans: rename %s to %s failed: errno=%d \n", name.c_str(), result_name.c_str(),
                  errno);
        job._E_Status = QDC_E_FWRITE;
        job._E_level = 3;
        job.errtext = "fname=" + result_name;
        return 3;
      }
    }
    if (!job.datd.empty()) job._fsw.clear();
    if (g._E_level == 0) {
      job._E_Status = kept_nr;
      job._E_level = kept_lv;
    }
    job.done = g.arec;
    // The device never says how many records it holds: once the fetch has
    // ended, what it received is the total.
    job.total = g.maxrec == QDC_TOTAL_UNKNOWN ? g.arec : g.maxrec;
    job.tid = g._tid;
    job.st_written = g._statwritten;
    return job._E_level;
  }
};

}  // namespace

std::uint16_t qdctrans_fetch(QdcState& s, QdcJob& job) {
  Fetch f(s, job);
  return f.run();
}
