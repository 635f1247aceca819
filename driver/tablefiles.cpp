#include "tablefiles.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

#include "codepage.h"
#include "log.h"

namespace korcom {

namespace {

void fsError(KorComState& s, const std::error_code& ec, const std::string& what) {
  setError(s, ec.value() ? ec.value() : 1, what + ": " + ec.message(), "filesystem");
}

}  // namespace

bool writeCp1252(KorComState& s, const fs::path& file, std::string_view utf8) {
  const std::string bytes = korvell::codepage::utf8ToCp1252(utf8);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (out) out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    setError(s, errno ? errno : 75, "Path/File access error: " + file.string(), "filesystem");
    return false;
  }
  return true;
}

bool mappeFinnes(const fs::path& folder) {
  std::error_code ec;
  return fs::is_directory(folder, ec);
}

void lagreData(DriverState& d) {
  KorComState& s = d.core;
  if (!d.builders) d.builders = std::make_unique<OutputBuilders>();
  OutputBuilders& b = *d.builders;
  const fs::path& folder = s.programFolder;
  d.statusMsg = "Lagrer produktdata i database...";
  PendingError last;  // the last failure of this procedure
  auto note = [&] {
    if (s.err.number != 0) last = s.err;
  };

  if (d.ini.outputtype == "xml") {
    const std::string xml = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<Korvell_xmlfile>\r\n" +
                            b.byggerVarer.GetContent() + "</Korvell_xmlfile>\r\n";
    writeCp1252(s, d.ini.outputdst + ".XML", xml);
    note();
  } else if (d.ini.outputtype == "txt") {
    // A table cut short (a full disk) must not reach a device folder, where
    // its transfer would send part of the articles and count as a success:
    // without the file the device's transfer fails and the articles stay due.
    auto writeTable = [&](const fs::path& file, std::string_view text) {
      if (!writeCp1252(s, file, text)) {
        std::error_code ec;
        fs::remove(file, ec);
      }
      note();
    };
    const fs::path mainTable = d.ini.outputdst + ".TXT";
    writeTable(folder / "ATST.TXT", b.byggerAtst.GetContent());
    writeTable(folder / "HKST.TXT", b.byggerHkst.GetContent());
    writeTable(folder / "HPST.TXT", b.byggerHpst.GetContent());
    writeTable(mainTable, b.byggerVarer.GetContent());
    b.byggerPvData.Add(kPvTextHeader);
    writeTable(folder / "PVDATA.TXT",
               std::string(kPvDataHeader) + b.byggerPvData.GetContent() + b.byggerPvEtikett.GetContent());

    // Into every device folder by type. The scale's main table is copied from
    // the file just written, whatever outputdst names it; a device's old
    // tables go first, so that a failed copy leaves no stale table to send.
    for (int i = 0; i < s.deviceCount; ++i) {
      const std::string& type = s.devices[static_cast<std::size_t>(i)][3];
      const fs::path dev = deviceFolder(d, i + 1);
      std::vector<std::pair<fs::path, std::string>> copies;
      if (type == "ZQ") {
        copies = {{mainTable, "PLST.TXT"},
                  {folder / "ATST.TXT", "ATST.TXT"},
                  {folder / "HKST.TXT", "HKST.TXT"},
                  {folder / "HPST.TXT", "HPST.TXT"}};
      } else {
        copies = {{folder / "PVDATA.TXT", "PVDATA.TXT"}};
      }
      for (const auto& [from, name] : copies) {
        std::error_code ec;
        if (!fs::is_directory(dev, ec)) {
          setError(s, 76, "Path not found: " + dev.string(), "filesystem");
          note();
          break;
        }
        fs::remove(dev / name, ec);
        if (!fs::copy_file(from, dev / name, fs::copy_options::overwrite_existing, ec)) {
          fsError(s, ec, "copy " + from.string() + " -> " + (dev / name).string());
          note();
          fs::remove(dev / name, ec);  // nor a copy cut short
        }
      }
    }
    for (const fs::path& f : {folder / "PLST.TXT", folder / "ATST.TXT", folder / "PVDATA.TXT",
                              folder / "HKST.TXT", folder / "HPST.TXT"}) {
      std::error_code ec;
      fs::remove(f, ec);
      if (ec) {
        fsError(s, ec, "remove " + f.string());
        note();
      }
    }
  }
  s.err = last;
  skrivLogg(s, "Slutt  : lagreData " + last.description + " #" + std::to_string(last.number));
}

}  // namespace korcom
