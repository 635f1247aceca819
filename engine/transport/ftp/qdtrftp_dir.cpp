// The FTP channel's connect attempts, folder listings, index tables and the
// search for a file by name.
#include <cstring>
#include <string>

#include "transport/ftp/qdtrftp.h"

namespace ftp = korvell::ftp;

namespace {

bool valid_folder(int folder) {
  return folder >= FTP_FOLDER_IN && folder <= FTP_FOLDER_WORK;
}

// The index of positions 11-12, or -1 when they are not two digits.
int entry_index(const char* name) {
  const char a = name[10], b = name[11];
  if (a < '0' || a > '9' || b < '0' || b > '9') return -1;
  return (a - '0') * 10 + (b - '0');
}

ftp_dirent* find_entry(ftp_dirtab& tab, const char* table) {
  for (u16 i = 0; i < tab.count; ++i)
    if (std::memcmp(tab.ent[i].table, table, 4) == 0) return &tab.ent[i];
  return nullptr;
}

// Sets the folder and lists it; 0 or the mapped library error.
u16 list_folder(ftp::Client& client, int folder, std::string& names) {
  int rc = client.setServerDir(ftp_folder(folder));
  if (rc < 0) return FTPError(rc);
  rc = client.list(names);
  return rc < 0 ? FTPError(rc) : 0;
}

}  // namespace

const char* ftp_folder(int folder) {
  static const char* const folders[3] = {"\\korvell\\edv\\in", "\\korvell\\edv\\out", "\\korvell\\edv\\work"};
  return valid_folder(folder) ? folders[folder] : "";
}

u16 FTPError(int code) {
  return static_cast<u16>(QDC_E_FTPLIB - code);
}

u16 ftp_connect(ftp::Client& client, const ftp_connect_par& par,
                const std::function<void(std::uint32_t)>& wait_ms, int* attempts) {
  if (attempts) *attempts = 0;
  if (par.channel < 0 || par.channel > 31) return QDC_E_FTPCHAN;
  const int repetitions = par.modem_tmo > 0 ? par.repetitions : 0;
  const std::uint16_t port = par.port ? par.port : 21;
  u16 result = QDC_E_CONNECT;
  for (int n = 0; n <= repetitions && result != 0; ++n) {
    if (par.before) par.before(n);
    const int rc = client.connect(par.server, port, par.user, par.password);
    if (attempts) ++*attempts;
    if (par.after) par.after(n, rc);
    if (rc == 0) return 0;
    if (rc != ftp::kRefused && rc != ftp::kReset) return QDC_E_CONNECT;  // not worth another try
    result = FTPError(rc);
    // (MTMO + 1) x 1000 units of 10 ms before the next attempt.
    if (n < repetitions && wait_ms) wait_ms(static_cast<std::uint32_t>(par.modem_tmo + 1) * 1000u * 10u);
  }
  return result;
}

u16 ftp_channel_open(ftp::Client& client, ftp_state& st, const ftp_connect_par& par,
                     const std::function<void(std::uint32_t)>& wait_ms) {
  for (auto& t : st.dir) t = ftp_dirtab{};
  const u16 rc = ftp_connect(client, par, wait_ms);
  return rc != 0 ? rc : ftp_readdirs(client, st);
}

u16 ftp_channel_close(ftp::Client& client) {
  const int rc = client.close();
  return rc < 0 ? FTPError(rc) : 0;
}

bool ftp_request_name(const char table[6], u16 scale, char letter, char name[14]) {
  if (scale > 99) return false;
  for (int i = 0; i < 4; ++i) {
    const unsigned char c = static_cast<unsigned char>(table[i]);
    name[i] = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  name[4] = name[5] = '_';
  name[6] = static_cast<char>('0' + scale / 10);
  name[7] = static_cast<char>('0' + scale % 10);
  name[8] = '.';
  name[9] = letter;
  name[10] = 0;
  return true;
}

int ftp_dirline(const char* text, std::size_t avail, char entry[14], bool& is_name) {
  is_name = false;
  std::memset(entry, 0, 14);
  std::size_t n = 0;
  while (n < avail && text[n] != '\n') ++n;
  const std::size_t taken = n < avail ? n + 1 : n;
  if (n > 0 && text[n - 1] == '\r') --n;
  if (n == 12) {
    std::memcpy(entry, text, 12);
    entry[12] = '\r';
    entry[13] = '\n';
    is_name = true;
  }
  return static_cast<int>(taken);
}

u16 ftp_dirscan(ftp_state& st, const char entry[14], int folder) {
  if (!valid_folder(folder)) return QDC_E_FOLDER;
  const int idx = entry_index(entry);
  if (idx < 0) return 0;  // not a request name: nothing to learn from it
  ftp_dirtab& tab = st.dir[folder];
  ftp_dirent* e = find_entry(tab, entry);
  if (!e) {
    if (tab.count >= FTP_MAXENTRIES) return 0;  // a full table ignores further tables
    e = &tab.ent[tab.count++];
    *e = ftp_dirent{};
    std::memcpy(e->table, entry, 4);
    e->last = static_cast<u16>(idx);
  }
  // The highest index counts, whatever order the server lists in: the next
  // request must not take the name of one the device has not fetched yet.
  if (idx > e->last) e->last = static_cast<u16>(idx);
  e->taken.set(static_cast<std::size_t>(idx));
  return 0;
}

u16 FTPReadDirList(ftp::Client& client, ftp_state& st, int folder) {
  if (!valid_folder(folder)) return QDC_E_FOLDER;
  std::string names;
  const u16 rc = list_folder(client, folder, names);
  if (rc != 0) return rc;
  st.dir[folder] = ftp_dirtab{};
  std::size_t pos = 0;
  while (pos < names.size()) {
    char entry[14];
    bool is_name = false;
    pos += static_cast<std::size_t>(ftp_dirline(names.data() + pos, names.size() - pos, entry, is_name));
    if (is_name) ftp_dirscan(st, entry, folder);
  }
  return 0;
}

u16 ftp_readdirs(ftp::Client& client, ftp_state& st) {
  for (auto& t : st.dir) t = ftp_dirtab{};
  u16 rc = FTPReadDirList(client, st, FTP_FOLDER_IN);
  if (rc == 0) rc = FTPReadDirList(client, st, FTP_FOLDER_OUT);
  if (rc == 0) FTPReadDirList(client, st, FTP_FOLDER_WORK);  // nothing uses it; it may be missing
  return rc;
}

u16 FTPGetNextIdx(ftp_state& st, char name[14], int folder) {
  if (!valid_folder(folder)) return QDC_E_FOLDER;
  ftp_dirtab& tab = st.dir[folder];
  ftp_dirent* e = find_entry(tab, name);
  int idx;
  if (!e) {
    idx = 0;
    if (tab.count < FTP_MAXENTRIES) {
      e = &tab.ent[tab.count++];
      *e = ftp_dirent{};
      std::memcpy(e->table, name, 4);
    }
  } else if (e->last < e->limit) {
    idx = e->last + 1;
  } else {
    // Past 99 the lowest index that is neither listed nor handed out.
    idx = -1;
    for (int i = 0; i <= 99 && idx < 0; ++i)
      if (!e->taken.test(static_cast<std::size_t>(i))) idx = i;
    if (idx < 0) return QDC_E_NOINDEX;
  }
  if (e) {
    if (idx > e->last) e->last = static_cast<u16>(idx);
    e->taken.set(static_cast<std::size_t>(idx));
  }
  name[10] = static_cast<char>('0' + idx / 10);
  name[11] = static_cast<char>('0' + idx % 10);
  name[12] = 0;
  return 0;
}

u16 FTPFindFile(ftp::Client& client, char name[14], const char letters[10], int folder,
                const std::set<std::string>* skip) {
  if (!valid_folder(folder)) return QDC_E_FOLDER;
  std::string names;
  const u16 rc = list_folder(client, folder, names);
  if (rc != 0) return rc;
  if (names.size() < 12) return QDC_E_NOTFOUND;
  char pattern[12];
  std::memcpy(pattern, name, 12);
  std::size_t pos = 0;
  while (pos < names.size()) {
    char entry[14];
    bool is_name = false;
    pos += static_cast<std::size_t>(ftp_dirline(names.data() + pos, names.size() - pos, entry, is_name));
    if (!is_name || (skip && skip->count(std::string(entry, 12)))) continue;
    for (int i = 0; i < 10 && letters[i]; ++i) {
      pattern[9] = letters[i];
      if (std::memcmp(pattern, entry, 12) == 0) {
        std::memcpy(name, entry, 14);
        return 0;
      }
    }
  }
  return QDC_E_NOTFOUND;
}
