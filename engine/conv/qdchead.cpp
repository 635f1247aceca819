#include "conv/qdchead.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "core/qdcenv.h"
#include "qd/qd.h"

namespace {

uint16_t rd16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t rd32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16)) | (static_cast<uint32_t>(p[3]) << 24);
}
void wr16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void wr32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void close_file(FILE*& f) {
  if (f) std::fclose(f);
  f = nullptr;
}

void set_error(QdcJob& job, uint16_t code, uint16_t level) {
  job._E_Status = code;
  job._E_level = level;
}

std::string fmt_text(const char* fmt, const std::string& name, long v) {
  char buf[QDC_ERRTEXT_MAX + 1];
  std::snprintf(buf, sizeof buf, fmt, name.c_str(), v);
  return buf;
}

// Failure to open a file: 25133, level 1 for a fetch, else 3 with a text.
uint16_t open_failed(qdc_conv& cv, QdcJob& job, const char* who, const std::string& name) {
  const int err = errno;
  if (cv.trace) cv.trace(2, "%s: fopen %s failed: errno=%d \n", who, name.c_str(), err);
  if (job.cmd == 'H') {
    set_error(job, QDC_E_FOPEN, 1);
  } else {
    set_error(job, QDC_E_FOPEN, 3);
    job.errtext = fmt_text("fname=%s, errno=%hd", name, static_cast<short>(err));
  }
  return job._E_level;
}

long file_size(FILE* f) {
  const long keep = std::ftell(f);
  if (std::fseek(f, 0, SEEK_END) != 0) return -1;
  const long n = std::ftell(f);
  if (std::fseek(f, keep, SEEK_SET) != 0) return -1;
  return n;
}

uint16_t slot_size(uint16_t size) {
  return size == 2946 ? 26 : 10;
}

// A descriptor as a slot of either form.
void put_slot(uint8_t* p, uint16_t size, const qdc_fdesc& d) {
  if (size == 2946) {
    std::memcpy(p, &d, 26);
  } else {
    std::memcpy(p, d.sym, 4);
    wr16(p + 4, static_cast<uint16_t>(d.len));
    p[6] = d.typ;
    p[7] = d.key;
    p[8] = d.opt;
    p[9] = d.flag3;
  }
}

void get_slot(const uint8_t* p, uint16_t size, qdc_fdesc& d) {
  if (size == 2946) {
    std::memcpy(&d, p, 26);
  } else {
    std::memcpy(d.sym, p, 4);
    d.len = static_cast<int16_t>(rd16(p + 4));
    d.typ = p[6] & 0x0F;
    d.key = p[7];
    d.opt = p[8];
    d.flag3 = p[9];
  }
}

qdc_fdesc fixed_slot(const char* sym, int16_t len, uint8_t typ, int64_t min = 0, int64_t max = 0) {
  qdc_fdesc d{};
  std::memcpy(d.sym, sym, 4);
  d.len = len;
  d.typ = typ;
  d.opt = 1;
  qdc_setlim(d.min, min);
  qdc_setlim(d.max, max);
  return d;
}

// The device fields of a header (offsets 16 to 155, and FLAG at 256).
void put_device(uint8_t* h, const QdcVersion& v, bool flag) {
  wr16(h + 16, v.VERS);
  wr16(h + 18, v.REV);
  wr32(h + 20, v.DATE);
  std::memcpy(h + 24, v.PROG.data(), 12);
  std::memcpy(h + 36, v.KUND.data(), 80);
  std::memcpy(h + 116, v.SOND.data(), 20);
  wr16(h + 136, v.LDBV);
  wr16(h + 138, v.LDBR);
  wr32(h + 140, v.IBDT);
  wr16(h + 144, v.COPG);
  std::memset(h + 146, ' ', 10);
  if (flag) wr16(h + 256, v.FLAG);
}

bool is_table(const QdcJob& job, const char* name6) {
  char n[6];
  std::memset(n, ' ', 6);
  std::memcpy(n, job._D_Name.data(), std::min<size_t>(6, job._D_Name.size()));
  return std::memcmp(n, name6, 6) == 0;
}

// Whether the WARE answer carries the 8-byte value (WRSO and WRIS).
bool ware_value(const qdc_tel& t) {
  return t._Blklen == 8 || (t._Blklen == 138 && (static_cast<int32_t>(t.ware.WRSO) > 0 || t.ware.WRIS != 0));
}

// Writes a header image's record count into a file of either form.
uint16_t write_count(FILE* f, const uint8_t* head) {
  const uint16_t size = rd16(head);
  if (size != 2946 && size != 1346) return 0;
  if (std::fseek(f, size - 4, SEEK_SET) != 0) return QDC_E_FWRITE;
  if (std::fwrite(head + size - 4, 1, 4, f) != 4) return QDC_E_FWRITE;
  return 0;
}

}  // namespace

uint16_t qdc_headform(char styp, uint16_t version) {
  if (styp == 'S') return version >= 250 ? 2946 : (version >= 150 ? 1346 : 0);
  if (styp == 'A') return version >= 281 ? 2946 : (version >= 207 ? 1346 : 0);
  return 0;
}

uint16_t qdc_rdhead(qdc_conv& cv, FILE*& data, uint8_t* head, QdcJob& job, const QdcVersion& devver,
                    uint16_t& kind, uint16_t& size, uint32_t& count, uint8_t state) {
  std::string name = state == QDC_FS_CHECK ? job.parf : job._fsw;
  if (name.empty()) name = job._D_Name;
  if (!data) {
    data = std::fopen(name.c_str(), "rb");
    if (!data) return open_failed(cv, job, "qdc_rdhead", name);
  }
  const long flen = file_size(data);
  if (flen <= 0 || std::fseek(data, 0, SEEK_SET) != 0) {
    close_file(data);
    set_error(job, QDC_E_FEMPTY, 3);
    return 3;
  }
  uint8_t w[2];
  if (std::fread(w, 1, 2, data) != 2) {
    close_file(data);
    job._E_Status = QDC_E_FEMPTY;
    return 3;
  }
  std::fseek(data, 0, SEEK_SET);
  const uint16_t hsize = rd16(w);
  qdc_tel& t = cv.tel;
  if (hsize == 1346 || hsize == 2946) {
    if (std::fread(head, 1, hsize, data) != hsize) {
      close_file(data);
      set_error(job, QDC_E_FEMPTY, 3);
      return 3;
    }
    // The slot table comes from the file: refuse one that is not whole slots
    // or announces more fields than the form has room for.
    const uint16_t feldlen = rd16(head + 338);
    const uint16_t ss = slot_size(hsize);
    if (feldlen % ss != 0 || feldlen / ss > QDC_MAXFLD) {
      close_file(data);
      set_error(job, QDC_E_FEMPTY, 3);
      job.errtext = fmt_text("fname=%s, feldlen=%hu", name, feldlen);
      return 3;
    }
    if (state == 1 || state == 6) {
      t._Q_Feldanz = feldlen / ss;
      for (uint16_t i = 0; i < t._Q_Feldanz; i++) {
        get_slot(head + 340 + i * ss, hsize, t._Q_Feld[i]);  // 1346: the limits stay as they were
      }
      size = hsize;
      if (state == 1 && (rd16(head + 16) != devver.VERS || rd16(head + 18) != devver.REV)) {
        close_file(data);
        set_error(job, QDC_E_VERSION, 1);
        return 1;
      }
    }
    count = rd32(head + hsize - 4);
    kind = hsize == 2946 ? QDC_KIND_HE93 : QDC_KIND_HE922;
  } else {
    count = 0xFFFFFFFF;
    kind = 0;
  }
  size = hsize;
  if (state == QDC_FS_CHECK && flen == hsize) {
    close_file(data);
    set_error(job, QDC_E_PARONLY, 3);
    return 3;
  }
  return 0;
}

uint16_t qdc_mkhead(qdc_conv& cv, FILE*& file, uint8_t* head, QdcJob& job, const QdcVersion& devver,
                    const QdcVersion& engver, int mode) {
  qdc_tel& t = cv.tel;
  uint16_t rc = 0;
  const bool njob = job.cmd == 'N';
  if (!file) return QDC_E_FWRITE;

  if (mode == 1) {
    const uint16_t size = qdc_headform(cv.dev.styp, cv.dev.version);
    if (size != 0) {
      uint8_t h[QDC_HEADMAX] = {};
      wr16(h, size);
      if (size == 2946) {
        std::memcpy(h + 2, t._D_Name, 6);
      } else {
        std::memcpy(h + 2, job._D_Name.data(), std::min<size_t>(6, job._D_Name.size()));
      }
      put_device(h, devver, true);
      wr16(h + 156, engver.VERS);
      wr16(h + 158, engver.REV);
      wr32(h + 160, engver.DATE);
      std::memcpy(h + 164, engver.PROG.data(), 12);
      std::memset(h + 176, ' ', 80);
      if (job.P_len >= 1 && job.P_len <= 231)
        std::memcpy(h + 176, job.P_Feld.data(), std::min<uint32_t>(job.P_len, 80));
      std::memset(h + 258, ' ', 78);
      wr16(h + 336, t._tid);

      const uint16_t ss = slot_size(size);
      uint16_t nslots = 0;
      uint16_t blklen = job.reclen;
      uint32_t blkanz = 0;
      qdc_fdesc fixed[5];
      const qdc_fdesc* slots = nullptr;
      const bool desc_slots = job.cmd == 'H' || (njob && is_table(job, "PARA  "));
      if (size == 2946) {
        if (cv.trace) {
          cv.trace(9, "qdc_mkhead: lhead.HE93._blkanz=%lu\n", 0ul);
          cv.trace(9, "qdc_mkhead: lhead.HE93._blklen=%hu\n", job.reclen);
        }
      }
      if (desc_slots) {
        nslots = std::min<uint16_t>(t._Q_Feldanz, QDC_MAXFLD);
        slots = t._Q_Feld;
        // The job's copy of the descriptors, in the form's slot layout.
        for (uint16_t i = 0; i < nslots; i++) put_slot(job.desc_copy.data() + i * ss, size, t._Q_Feld[i]);
        if (job.cmd == 'H') job.desc_size = static_cast<uint16_t>(nslots * ss);
      } else if (njob && is_table(job, "WARE  ")) {
        // The slots follow the answer in both forms, so that the record
        // written below always matches the header.
        if (ware_value(t)) {
          fixed[0] = fixed_slot("WARE", 10, QDT_INTEGER);
          nslots = 1;
          blklen = 8;
          blkanz = 1;
        } else if (t._Blklen == 138) {
          fixed[0] = fixed_slot("WMAX", 3, QDT_INTEGER);
          fixed[1] = fixed_slot("WEXT", 128, QDT_VARSTR);
          nslots = 2;
          blklen = 130;
          blkanz = 1;
        }
        slots = fixed;
      } else if (njob && is_table(job, "FILTER") && size == 2946) {
        fixed[0] = fixed_slot("CONF", 1, QDT_INTEGER);
        fixed[1] = fixed_slot("MINI", 9, QDT_INTEGER);
        fixed[2] = fixed_slot("MAXI", 9, QDT_INTEGER);
        fixed[3] = fixed_slot("SYMB", 5, QDT_STRING);
        fixed[4] = fixed_slot("KEYF", 1, QDT_INTEGER);
        nslots = 5;
        slots = fixed;
        blklen = 17;
        blkanz = std::min<uint16_t>(t._Q_Feldanz, QDC_MAXFLD);
      }
      for (uint16_t i = 0; i < nslots; i++) put_slot(h + 340 + i * ss, size, slots[i]);
      const uint16_t feldlen = static_cast<uint16_t>(nslots * ss);
      wr16(h + 338, feldlen);
      if (size == 2946 && njob && is_table(job, "PARA  ") && cv.trace)
        cv.trace(9, "qdc_mkhead: lhead.HE93._feldlen=%hu\n", feldlen);
      wr16(h + size - 6, blklen);
      wr32(h + size - 4, blkanz);
      if (std::fwrite(h, 1, size, file) != size) rc = QDC_E_FWRITE;
      std::memcpy(head, h, size);

      if (rc == 0 && njob && is_table(job, "FILTER") && size == 2946) {
        for (uint16_t i = 0; i < blkanz && rc == 0; i++) {
          const qdc_fdesc& d = t._Q_Feld[i];
          uint8_t r[19] = {};
          wr16(r, 19);
          wr16(r + 2, d.opt);
          wr32(r + 4, qdc_limlo(d.min));
          wr32(r + 8, qdc_limlo(d.max));
          std::memcpy(r + 12, d.sym, 4);
          wr16(r + 17, d.key);
          if (std::fwrite(r, 1, 19, file) != 19) rc = QDC_E_FWRITE;
        }
      }
    }
  } else if (mode == 2) {
    std::fseek(file, 0, SEEK_SET);
    const uint16_t size = rd16(head);
    if (size == 2946 || size == 1346) {
      put_device(head, devver, size == 2946);
      if (std::fwrite(head, 1, size, file) != size) rc = QDC_E_FWRITE;
    }
  } else {
    rc = write_count(file, head);
  }

  if (njob) {
    if (is_table(job, "WARE  ")) {
      uint8_t r[132] = {};
      size_t n = 0;
      if (ware_value(t)) {
        wr16(r, 10);
        wr32(r + 2, t.ware.WRSO);
        wr32(r + 6, t.ware.WRIS);
        n = 10;
      } else if (t._Blklen == 138) {
        wr16(r, 132);
        const uint16_t wl = std::min<uint16_t>(t.ware.WLIS_len, 128);
        wr16(r + 2, wl > 0 ? static_cast<uint16_t>(wl - 1) : 0);  // never below 0
        std::memcpy(r + 4, t.ware.WLIS, 128);
        n = 132;
      }
      if (n && std::fwrite(r, 1, n, file) != n) rc = QDC_E_FWRITE;
    }
    const long pos = std::ftell(file);
    // The answer is only stored once its bytes are out of the buffer: a
    // failed close (a full disk) must not leave a cut-off file passing for it.
    if (std::fclose(file) != 0) rc = QDC_E_FWRITE;
    file = nullptr;
    if (pos == 0) std::remove(job._fsw.c_str());
  }
  return rc;
}

uint16_t qdc_chkblk(qdc_conv& cv, FILE*& data, uint16_t headsize, uint32_t& count) {
  qdc_tel& t = cv.tel;
  t._Q_Nummer = 0;
  uint32_t n = 0;
  const long flen = data ? file_size(data) : -1;
  auto fail = [&](uint16_t code) {
    close_file(data);
    t._Q_Nummer = code;
    return static_cast<uint16_t>(3);
  };
  if (flen < 0) return fail(QDC_E_FEMPTY);
  uint8_t w[2];
  while (std::fread(w, 1, 2, data) == 2) {
    const uint16_t L = rd16(w);
    if (L > QDC_RECBUF || L < 2) {
      if (cv.trace) cv.trace(9, "qdc_chkblk: QDC_E_BLKLEN u_shortslen=%d \n", L);
      return fail(QDC_E_BLKLEN);
    }
    // A record running past the end of the file is no record.
    const long pos = std::ftell(data);
    if (pos < 0 || pos + (L - 2) > flen || std::fseek(data, L - 2, SEEK_CUR) != 0) return fail(QDC_E_FEMPTY);
    n++;
  }
  if (std::fseek(data, headsize, SEEK_SET) != 0) return fail(QDC_E_FEMPTY);
  count = n;
  return 0;
}

bool qdc_headslots(qdc_conv& cv, const uint8_t* head, uint16_t size) {
  qdc_tel& t = cv.tel;
  if (size != 1346 && size != 2946) return false;
  const uint16_t ss = slot_size(size);
  t._Q_Feldanz = std::min<uint16_t>(rd16(head + 338) / ss, QDC_MAXFLD);
  for (uint16_t i = 0; i < t._Q_Feldanz; i++) get_slot(head + 340 + i * ss, size, t._Q_Feld[i]);
  return true;
}

uint16_t qdc_chkhead(qdc_conv& cv, FILE*& data, QdcJob& job, const QdcVersion& devver, qdc_telout& tel) {
  qdc_tel& t = cv.tel;
  const bool haspar = !job.parf.empty();
  uint8_t state = haspar ? QDC_FS_CHECK : 1;
  if (!haspar && job.cmd == 'S') return 0;

  uint8_t head[QDC_HEADMAX];
  uint16_t kind = 0, size = 0;
  uint32_t count = 0;
  if (qdc_rdhead(cv, data, head, job, devver, kind, size, count, state) > 1) {
    close_file(data);
    return job._E_Status;
  }
  if (qdc_headslots(cv, head, size)) {
    kind = size == 2946 ? QDC_KIND_HE93 : QDC_KIND_HE922;
  } else {
    close_file(data);
    set_error(job, QDC_E_SIZE, 3);
    job.errtext = fmt_text("fname=%s, headsize=%hd", job.parf, static_cast<short>(size));
    t._Q_Feldanz = 0;
    return QDC_E_SIZE;
  }

  uint32_t records = 1;
  qdc_fbl fbl{};
  uint16_t rc = 0;
  if (job.cmd == 'R') {
    records = size == 2946 ? count : 0;
    state = QDC_FS_PARB;
  } else {
    if (cv.dev.form == QDC_FORM_TEXT) {
      const uint16_t lev = PCgetlen(cv, t._Blklen, 0);
      if (lev > 1) {
        close_file(data);
        set_error(job, t._Q_Nummer, lev);
        return job._E_Status;
      }
      PCfbl(cv, fbl, head, size, rc);  // its level is not judged here
    }
    state = QDC_FS_CHECK;
    records = 1;
  }
  job.P_len = 0;
  uint16_t result = 0;
  auto too_many = [&]() {
    close_file(data);
    set_error(job, QDC_E_SIZE, 3);
    job.errtext = fmt_text("fname=%s, too many fields", job.parf, 0);
    return QDC_E_SIZE;
  };

  if (haspar) {
    const uint16_t lev = PCgetlen(cv, t._Blklen, 0);
    if (lev > 1) {
      close_file(data);
      set_error(job, t._Q_Nummer, lev);
      return job._E_Status;
    }
    int ranges = 0;
    for (uint32_t r = 0; r < records; r++) {
      const uint16_t l2 = PCread(cv, data, t._Blklen, tel, fbl, 0, kind, state, QDF_KEYS);
      if (l2 > 1) {
        close_file(data);
        set_error(job, t._Q_Nummer, l2);
        return job._E_Status;
      }
      if (state == QDC_FS_PARB) {
        // CONF u16, MINI u32, MAXI u32, SYMB char[5], KEYF u16, in the device's order.
        const uint8_t* b = tel.blk;
        uint16_t conf, keyf;
        int32_t mini, maxi;
        bo_get16(b, &conf, cv.dev.inmo);
        bo_get32(b + 2, &mini, cv.dev.inmo);
        bo_get32(b + 6, &maxi, cv.dev.inmo);
        bo_get16(b + 15, &keyf, cv.dev.inmo);
        if (conf == 1) {
          // 46 symbols fill the field; a cut list would send the wrong fields.
          if (job.P_len + 5 > QDC_PFELD_MAX - 2) return too_many();
          std::memcpy(job.P_Feld.data() + job.P_len, b + 10, 4);
          job.P_Feld[job.P_len + 4] = ',';
          job.P_len += 5;
        }
        if (keyf == 1) {
          if (ranges == 5) {
            result = 4;
            break;
          }
          qdc_rfilter& k = t._R_Filter[ranges++];
          std::memcpy(k.sym, b + 10, 4);
          k.min = mini;
          k.max = maxi;
        }
      } else if (cv.dev.form == QDC_FORM_BLOCK) {
        if (job.P_len + t._Blklen > QDC_PFELD_MAX) return too_many();
        std::memcpy(job.P_Feld.data() + job.P_len, tel.blk, t._Blklen);
        job.P_len += t._Blklen;
      }
    }
  } else {
    for (uint16_t i = 0; i < t._Q_Feldanz; i++) {
      if (t._Q_Feld[i].opt != 1) continue;
      if (job.P_len + 5 > QDC_PFELD_MAX - 2) return too_many();
      std::memcpy(job.P_Feld.data() + job.P_len, t._Q_Feld[i].sym, 4);
      job.P_Feld[job.P_len + 4] = ',';
      job.P_len += 5;
    }
    state = QDC_FS_PARB;
  }
  if (state == QDC_FS_PARB && job.P_len > 0) job.P_Feld[job.P_len - 1] = ';';
  close_file(data);
  return result;
}

uint16_t qdc_inistat(qdc_conv& cv, QdcJob& job, uint8_t mode, qdc_sendpos& pos) {
  cv.stat_entry_len = 0;
  cv.stat_block_entries = 0;
  const std::string src = job._fsw.empty() ? job._D_Name : job._fsw;
  if (pos.sent_before == 0) {
    // The copy refuses a target that is the data file itself, under any name.
    if (qdc_fcopy(src, job.staf, 0)) return 0;
    if (qd_zap(job.staf) != 0) return 0;
    FILE* f = std::fopen(job.staf.c_str(), "r+b");
    if (!f) return open_failed(cv, job, "qdc_inistat", job.staf);
    uint8_t head[QDC_HEADMAX];
    if (file_size(f) != 2946 || std::fread(head, 1, 2946, f) != 2946 || rd16(head) != 2946) {
      std::fclose(f);
      set_error(job, QDC_E_FEMPTY, 3);
      return 3;
    }
    const uint16_t feldlen = rd16(head + 338);
    if (feldlen % 26 != 0 || feldlen / 26 > QDC_MAXFLD - 2) {
      // No room for the two status fields: no status file, as for a table
      // with a 1346-byte header.
      std::fclose(f);
      set_error(job, QDC_E_FEMPTY, 3);
      return 3;
    }
    std::memmove(head + 340 + 52, head + 340, feldlen);
    const qdc_fdesc errn = fixed_slot("ERRN", 9, QDT_INTEGER, 0, 65535);
    const qdc_fdesc errl = fixed_slot("ERRL", 9, QDT_INTEGER, 0, 65535);
    put_slot(head + 340, 2946, errn);
    put_slot(head + 366, 2946, errl);
    wr16(head + 338, static_cast<uint16_t>(feldlen + 52));
    wr16(head + 2940, static_cast<uint16_t>(rd16(head + 2940) + 8));
    if (std::fseek(f, 0, SEEK_SET) != 0 || std::fwrite(head, 1, 2946, f) != 2946) {
      std::fclose(f);
      set_error(job, QDC_E_FWRITE, 3);
      return 3;
    }
    std::fflush(f);
    cv.staf = f;
    return 0;
  }
  FILE* f = std::fopen(job.staf.c_str(), "r+b");
  if (!f) return open_failed(cv, job, "qdc_inistat", job.staf);
  if (mode == 0 && pos.stat_pos >= 0)
    std::fseek(f, pos.stat_pos, SEEK_SET);
  else
    std::fseek(f, 0, SEEK_END);
  cv.staf = f;
  return 0;
}

uint16_t qdc_statblock(qdc_conv& cv, uint8_t* head, qdc_sendpos& pos) {
  if (!cv.staf) return 0;
  qdc_tel& t = cv.tel;
  FILE* f = cv.staf;
  pos.stat_pos = std::ftell(f);
  uint8_t words[8];
  if (t._TCP_Nummer != 0) {
    wr32(words, t._TCP_Nummer);
    wr32(words + 4, t._TCP_Level);
  } else {
    wr32(words, t._Q_Nummer);
    wr32(words + 4, t._E_level);
  }
  // Every entry PCread wrote for the block gets the block's answer.
  const uint16_t entries = std::max<uint16_t>(cv.stat_block_entries, 1);
  for (uint16_t i = 0; i < entries; i++) {
    uint8_t lw[2];
    if (std::fread(lw, 1, 2, f) != 2) break;
    const uint16_t el = rd16(lw);
    std::fseek(f, 0, SEEK_CUR);
    if (el < 10 || std::fwrite(words, 1, 8, f) != 8) break;
    std::fseek(f, el - 10, SEEK_CUR);
  }
  const long end = std::ftell(f);
  const uint32_t n = pos.stat_before + t.arec;
  const uint16_t size = rd16(head);
  wr32(head + (size == 2946 ? 2942 : 1342), n);
  if (cv.trace)
    cv.trace(9, size == 2946 ? "qdc_trans: HEAD.HE93._blkanz=%ld \n" : "qdc_trans: HEAD.HE922._blkanz=%ld \n",
             static_cast<long>(n));
  // The status file always has the 2946-byte form.
  uint8_t cnt[4];
  wr32(cnt, n);
  uint16_t rc = 0;
  if (std::fseek(f, 2942, SEEK_SET) != 0 || std::fwrite(cnt, 1, 4, f) != 4) rc = QDC_E_FWRITE;
  std::fseek(f, end, SEEK_SET);
  cv.stat_block_entries = 0;
  return rc;
}

uint16_t qdc_fillstat(qdc_conv& cv, FILE*& data, QdcJob& job, int32_t first, uint32_t code, uint32_t level) {
  const std::string src = job._fsw.empty() ? job._D_Name : job._fsw;
  if (!data) {
    data = std::fopen(src.c_str(), "rb");
    if (!data) return open_failed(cv, job, "qdc_fillstat", src);
  }
  const long flen = file_size(data);
  uint8_t w[2];
  if (flen <= 0 || std::fseek(data, 0, SEEK_SET) != 0 || std::fread(w, 1, 2, data) != 2) {
    close_file(data);
    set_error(job, QDC_E_FEMPTY, 3);
    return 3;
  }
  const uint16_t hsize = rd16(w);
  uint32_t n = 0;
  uint8_t head[QDC_HEADMAX];
  std::fseek(data, 0, SEEK_SET);
  if ((hsize == 1346 || hsize == 2946) && std::fread(head, 1, hsize, data) == hsize)
    n = rd32(head + hsize - 4);
  uint16_t rc = 0;
  uint32_t i = 0;
  for (; i < n; i++) {
    uint16_t L = 0;
    const uint16_t r = qdc_recread(data, cv.recbuf, L);
    cv.recbuf_dirty = QDC_RECBUF;
    if (r == QDC_E_BLKLEN) {
      // A length word the record buffer cannot take: stop filling.
      set_error(job, QDC_E_BLKLEN, 3);
      break;
    }
    if (r) break;
    if (static_cast<int64_t>(i) >= first && cv.staf) {
      uint8_t e[10];
      wr16(e, static_cast<uint16_t>(L + 8));
      wr32(e + 2, code);
      wr32(e + 6, level);
      if (std::fwrite(e, 1, 10, cv.staf) != 10 || std::fwrite(cv.recbuf, 1, L - 2u, cv.staf) != L - 2u) {
        rc = QDC_E_FWRITE;
        break;
      }
    }
  }
  if (cv.staf) {
    const long end = std::ftell(cv.staf);
    uint8_t cnt[4];
    wr32(cnt, n);
    if (std::fseek(cv.staf, 2942, SEEK_SET) != 0 || std::fwrite(cnt, 1, 4, cv.staf) != 4) rc = QDC_E_FWRITE;
    std::fseek(cv.staf, end, SEEK_SET);
  }
  close_file(data);
  return rc;
}

void qdc_closestat(qdc_conv& cv) {
  if (cv.staf) std::fclose(cv.staf);
  cv.staf = nullptr;
  cv.stat_block_entries = 0;
}
