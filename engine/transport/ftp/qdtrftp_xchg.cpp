// The exchange of one request and its answer through the FTP server.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "transport/ftp/qdtrftp.h"

namespace ftp = korvell::ftp;

namespace {

constexpr std::size_t kTextMax = 228;  // the engine's error text holds 229 bytes with its end
constexpr unsigned char kEsc = 27;

std::string name_of(const char* fname, std::size_t max) {
  std::string name(fname, strnlen(fname, max));
  const auto end = name.find_first_of("\r\n");
  return end == std::string::npos ? name : name.substr(0, end);
}

void append_text(std::string& text, const unsigned char* p, std::size_t n) {
  if (text.size() >= kTextMax) return;
  text.append(reinterpret_cast<const char*>(p), std::min(n, kTextMax - text.size()));
}

// The decimal number at p (at most n bytes); `used` digits were read. Very
// long numbers stop growing instead of overflowing.
unsigned long number_at(const unsigned char* p, std::size_t n, std::size_t& used) {
  unsigned long v = 0;
  used = 0;
  while (used < n && p[used] >= '0' && p[used] <= '9') {
    if (v < 100000000ul) v = v * 10 + (p[used] - '0');
    ++used;
  }
  return v;
}

u16 fail(ftp_answer& ans, u16 code, u16 level) {
  ans.code = code;
  ans.level = level;
  return level;
}

// Reads the header of the fetched answer file into ans; false when the file
// is no exchange file.
bool read_answer_head(xml_doc& doc, ftp_answer& ans) {
  if (xml_readhead(doc) != XML_OK) return false;
  unsigned char buf[64];
  xml_val v{sizeof buf, 0, buf};
  if (xml_element(doc, "zq_table", v) == XML_OK && v.len >= 1 && v.len <= 19) {
    std::memset(ans.r_D_Name, ' ', sizeof ans.r_D_Name);
    for (u16 i = 0; i < v.len && i < 6 && buf[i]; ++i) ans.r_D_Name[i] = static_cast<char>(buf[i]);
  }
  if (xml_element(doc, "zq_cmd", v) == XML_OK && v.len == 1) ans.cmd = static_cast<char>(buf[0]);
  if (xml_element(doc, "zq_id", v) == XML_OK && v.len >= 1 && v.len <= 19) {
    std::size_t used;
    ans.scale = static_cast<u16>(number_at(buf, v.len, used));
  }
  return true;
}

// Cuts the new part of r_buff into fields at each ESC and judges them.
// Returns true once QUIT ended the answer; false with ans.code set when the
// field table is full.
bool split_fields(ftp_answer& ans, std::size_t& scan, u16& elev, bool& overflow) {
  overflow = false;
  for (; scan < ans.r_widx; ++scan) {
    if (ans.r_buff[scan] != kEsc) continue;
    if (ans.fidx >= FTP_MAXFIELDS) {
      overflow = true;
      return false;
    }
    auto& f = ans.pwtab[ans.fidx];
    f.pwesc = static_cast<u16>(scan);
    const unsigned char* p = ans.r_buff + f.pwstx;
    const std::size_t len = scan - f.pwstx;
    std::size_t used = 0;
    bool quit = false;
    if (len >= 4 && std::memcmp(p, "QUIT", 4) == 0) {
      ans.code = static_cast<u16>(number_at(p + 4, len - 4, used));
      ans.level = elev;
      ans.r_tstat = 3;
      quit = true;
    } else if (len >= 4 && std::memcmp(p, "ELEV", 4) == 0) {
      const unsigned long n = number_at(p + 4, len - 4, used) & 0xFF;
      elev = static_cast<u16>(n > 0 ? n / 10 : 0);
      if (elev > 6) elev = 6;  // levels end at 6
      if (4 + used < len) {
        ans.text.clear();
        append_text(ans.text, p + 5 + used, len - 5 - used);
      }
    } else if (len >= 4 && std::memcmp(p, "ETEX", 4) == 0) {
      if (len > 4) {
        if (!ans.text.empty()) append_text(ans.text, reinterpret_cast<const unsigned char*>(" "), 1);
        append_text(ans.text, p + 4, len - 4);
      }
    } else {
      ans.r_tstat = 1;
    }
    ++ans.fidx;
    if (ans.fidx < FTP_MAXFIELDS) ans.pwtab[ans.fidx].pwstx = static_cast<u16>(scan + 1);
    if (quit) {
      ++scan;
      return true;
    }
  }
  return false;
}

// Reads the records of an open answer file into ans. Returns the level.
u16 read_answer_records(xml_doc& doc, ftp_answer& ans) {
  static unsigned char value[FTP_BUFSIZE];
  std::size_t scan = 0;
  u16 elev = 0;
  for (int mode = XML_REC_FIRST;; mode = XML_REC_NEXT) {
    xml_val v{FTP_BUFSIZE, 0, value};
    const u16 rc = xml_readrec(doc, false, mode, v);
    if (rc == XML_EOF) return fail(ans, 0, 0);  // no QUIT: the answer ends with its records
    if (rc == XML_ESIZE) return fail(ans, QDC_E_ANSWERSIZE, 5);
    if (rc != XML_OK) return fail(ans, QDC_E_FEMPTY, 5);
    // A record that does not fit what is left of the buffer is an error,
    // never written past its end.
    if (static_cast<std::size_t>(ans.r_widx) + v.len > FTP_BUFSIZE) return fail(ans, QDC_E_ANSWERSIZE, 5);
    std::memcpy(ans.r_buff + ans.r_widx, value, v.len);
    ans.r_widx = static_cast<u16>(ans.r_widx + v.len);
    bool overflow = false;
    if (split_fields(ans, scan, elev, overflow)) return ans.level;
    if (overflow) return fail(ans, QDC_E_ANSWERSIZE, 5);
  }
}

}  // namespace

std::string ftp_param_text(const char table[6], const unsigned char* data, std::size_t len,
                           bool device_big_endian, const ftp_engine_version& engine) {
  const std::string t(table, 6);
  const std::string esc(1, static_cast<char>(kEsc));
  std::string out;
  if (t == "TIME  " && len == 6) {
    static const char* const names[3] = {"TIOU", "MEZE", "WDOG"};
    for (int i = 0; i < 3; ++i) {
      const unsigned char a = data[2 * i], b = data[2 * i + 1];
      const u16 v = device_big_endian ? static_cast<u16>(a << 8 | b) : static_cast<u16>(b << 8 | a);
      out += names[i] + std::to_string(static_cast<short>(v)) + esc;
    }
  } else if (t == "UHR   ") {
    std::uint32_t v = 0;
    std::memcpy(&v, data, std::min<std::size_t>(len, sizeof v));
    out = "UUHR" + std::to_string(v) + esc;
  } else if (t == "PROG  ") {
    out = "HOVE" + std::to_string(engine.version) + esc + "HORE" + std::to_string(engine.revision) + esc +
          "HODA" + std::to_string(engine.date) + esc;
  }
  return out;
}

u16 FTPPut(ftp::Client& client, ftp_xml& msg, const std::function<int(std::string&)>& next,
           const std::string& params) {
  if (msg.trace) msg.trace(9, "---FTPPut---------------------------------- \n");
  int rc = client.setServerDir(ftp_folder(FTP_FOLDER_IN));
  if (rc < 0) {
    XMLDiscard(msg);
    return FTPError(rc);
  }
  u16 result = XML_OK;
  auto put_record = [&](const std::string& text) -> u16 {
    if (text.size() > FTP_BUFSIZE) return XML_ESIZE;
    std::memcpy(msg.dbuf, text.data(), text.size());
    msg.dlen = static_cast<u16>(text.size());
    return XMLWriteData(msg, XML_D_RECORD);
  };
  if (next) {
    for (;;) {
      std::string text;
      const int r = next(text);
      if (r >= 2 && r <= 3) break;
      // A record that cannot be read ends the request: half a table must
      // not reach the device as if it were the whole.
      if (r > 3 || r < 0) {
        result = static_cast<u16>(r);
        break;
      }
      result = put_record(text);
      if (result != XML_OK) break;
    }
  } else {
    result = put_record(params);
  }
  if (result == XML_OK) result = XMLWriteData(msg, XML_D_CLOSEDATA);
  if (result == XML_OK) result = XMLWriteData(msg, XML_D_END);
  if (result != XML_OK) {
    XMLDiscard(msg);
    return result;
  }
  return ftp_upload(client, msg);
}

u16 ftp_upload(ftp::Client& client, const ftp_xml& msg) {
  int rc = client.setServerDir(ftp_folder(FTP_FOLDER_IN));
  if (rc == 0) {
    client.setLocalDir(msg.dir);
    rc = client.putFile(name_of(msg.fname, sizeof msg.fname));
  }
  std::error_code ec;
  std::filesystem::remove(XMLFilePath(msg), ec);
  return rc < 0 ? FTPError(rc) : 0;
}

u16 ftp_read_answer(xml_doc& doc, const char table[6], ftp_answer& ans, bool& other_table) {
  other_table = false;
  ans.code = ans.level = 0;
  ans.text.clear();
  ans.r_widx = ans.fidx = ans.r_tstat = 0;
  ans.pwtab[0].pwstx = 0;
  std::memset(ans.r_D_Name, 0, sizeof ans.r_D_Name);
  if (!read_answer_head(doc, ans)) return fail(ans, QDC_E_FEMPTY, 5);
  if (std::memcmp(ans.r_D_Name, table, 4) != 0 && std::memcmp(table, "FILTER", 6) != 0) {
    other_table = true;
    return fail(ans, QDC_E_TABLE, 3);
  }
  return read_answer_records(doc, ans);
}

u16 FTPRead(ftp::Client& client, ftp_xml& msg, ftp_answer& ans, std::uint32_t poll_wait_units,
            const std::function<void(std::uint32_t)>& wait_ms) {
  ans.code = QDC_Q_NOANSWER;
  ans.level = 0;
  ans.text.clear();
  static const char letters[10] = {'e', 'E', 'z', 'Z', 'q', 'Q'};
  client.setLocalDir(msg.dir);
  std::set<std::string> skipped;  // answers for other tables, seen once
  // After each look that found nothing to take, the poll wait.
  auto pause = [&] {
    if (poll_wait_units > 0 && wait_ms) wait_ms(poll_wait_units * 10u);
  };
  for (int search = 0; search < FTP_SEARCHES; ++search) {
    char name[14];
    std::memcpy(name, msg.fname, 12);
    u16 rc = FTPFindFile(client, name, letters, FTP_FOLDER_OUT, &skipped);
    if (rc == QDC_E_NOTFOUND) {
      pause();
      continue;
    }
    if (rc != 0) return fail(ans, rc, 5);  // the listing failed: not the same as no answer

    const std::string file(name, 12);
    int lib = client.setServerDir(ftp_folder(FTP_FOLDER_OUT));
    if (lib == 0) lib = client.getFile(file, FTP_ANSWER_MAX);
    if (lib == ftp::kTooLarge)
      ans.text = "answer file " + file + " larger than " + std::to_string(FTP_ANSWER_MAX) + " bytes";
    if (lib < 0) return fail(ans, FTPError(lib), 5);
    std::memcpy(ans.entry, name, 14);

    const auto path = msg.dir.empty() ? std::filesystem::path(file) : msg.dir / file;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return fail(ans, QDC_E_FOPEN, 5);
    xml_doc doc;
    xml_docinit(doc, f, file.c_str(), 0, true, XML_KIND_8BIT, nullptr);
    bool other_table = false;
    const u16 level = ftp_read_answer(doc, msg.table, ans, other_table);
    std::fclose(f);
    if (!other_table) return level;
    // An answer for another table is not ours: pass it over for the rest of
    // this wait and look on.
    std::error_code ec;
    std::filesystem::remove(path, ec);
    std::memset(ans.entry, 0, sizeof ans.entry);  // not the answer to remove
    skipped.insert(file);
    if (msg.trace) msg.trace(3, "FTPRead : answer " + file + " is for another table\n");
    pause();
  }
  return fail(ans, QDC_Q_NOANSWER, 4);
}

u16 ftp_remove_answer(ftp::Client& client, const ftp_xml& msg, const ftp_answer& ans) {
  const std::string file = name_of(ans.entry, 12);
  if (file.empty()) return 0;
  std::error_code ec;
  std::filesystem::remove(msg.dir.empty() ? std::filesystem::path(file) : msg.dir / file, ec);
  int rc = client.setServerDir(ftp_folder(FTP_FOLDER_OUT));
  if (rc == 0) rc = client.deleteFile(file);
  return rc < 0 ? FTPError(rc) : 0;
}
