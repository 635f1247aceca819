// Test helpers of the driver core: a program folder in a temporary folder
// with its databases, delivery files written from XML fragments, and the
// sqlite3 tool as an independent reader of the database files.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "schema.h"
#include "state.h"
#include "support/command.h"
#include "support/files.h"

namespace testing_korcom {

namespace fs = std::filesystem;

// The shared file helpers under the names the driver's tests use.
inline std::string readFile(const fs::path& p) {
  return korvell::test::readBytes(p);
}
inline void writeFile(const fs::path& p, const std::string& bytes) {
  korvell::test::writeBytes(p, bytes);
}

inline fs::path dataFile(const std::string& name) {
  return fs::path(KORVELL_SOURCE_DIR) / "driver" / "tests" / "data" / name;
}

// Runs the sqlite3 tool; returns its output without the last line end.
inline std::string sql(const fs::path& db, const std::string& statement) {
  const fs::path script = db.parent_path() / ".test.sql";
  writeFile(script, statement + "\n");
  const std::string cmd = "sqlite3 -batch '" + db.string() + "' < '" + script.string() + "' 2>&1";
  std::string out = korvell::test::runCommand(cmd).out;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// The interface file that every scale's device folder gets at installation.
inline std::string installedInterface(const std::string& name) {
  return readFile(fs::path(KORVELL_SOURCE_DIR) / "tools" / "zqascii" / "install" / name);
}

// An interface file's text with the width of its `$QUELLE` field `field` set
// to `width`.
inline std::string withFieldWidth(std::string text, const std::string& field, int width) {
  for (std::size_t at = 0; (at = text.find(field, at)) != std::string::npos; at += field.size()) {
    if ((at > 0 && text[at - 1] != '\n') || text.find(',', at) != at + field.size()) continue;
    const std::size_t digits = text.find_first_of("0123456789", at);
    const std::size_t end = text.find(',', digits);
    return text.replace(digits, end - digits, std::to_string(width));
  }
  throw std::runtime_error("no field " + field);
}

// A program folder with the four databases, in a fresh temporary folder.
class ProgramFolder {
 public:
  ProgramFolder() {
    root_ = korvell::test::makeTempDir("korcom.");
    folder_ = root_ / "KorApp";
    std::string err;
    if (!korvell::db::setupProgramFolder(folder_, &err)) throw std::runtime_error(err);
  }
  ~ProgramFolder() { korvell::test::removeTree(root_); }
  const fs::path& path() const { return folder_; }
  const fs::path& temp() const { return root_; }
  fs::path korcom() const { return folder_ / "database" / "KorCom.mdb"; }
  fs::path globinst() const { return folder_ / "database" / "globinst.mdb"; }
  fs::path log() const { return folder_ / "korcom_always.log"; }

  // The sixteen label layouts of the tests: row k has trykkID k, storage text
  // k (14 for row 3), date text 1 and origin layout 2 for rows 3 and 4.
  void seedLayouts(int rows = 16) const {
    sql(korcom(),
        "WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k+1 FROM n WHERE k<" + std::to_string(rows) +
            ") INSERT INTO tblTrykkbilder(trykkID,trykkNavn,fkOppbevaringTekst,fkDatotekst,OpprLayout) "
            "SELECT k,'Layout '||k, CASE k WHEN 3 THEN 14 ELSE k END, 1, "
            "CASE WHEN k IN (3,4) THEN 2 ELSE 0 END FROM n;");
  }

  korcom::KorComState state() const {
    korcom::KorComState s;
    s.programFolder = folder_;
    return s;
  }

  // A scale (type ZQ) in tblEnheter with its device folder holding the given
  // interface files (the installed ones when empty); its folder.
  fs::path addScale(bool active = true, const std::string& plstIf = "",
                    const std::string& atstIf = "") const {
    sql(korcom(),
        "INSERT INTO tblEnheter(EnhetsNavn,EnhetsIP,EnhetsType,EnhetAktiv) VALUES('Vekt','10.0.0.1','ZQ'," +
            std::string(active ? "1" : "0") + ");");
    const std::string n = sql(korcom(), "SELECT count(*) FROM tblEnheter;");
    const fs::path dev = folder_ / ((n.size() < 2 ? "ENHET_0" : "ENHET_") + n);
    fs::create_directories(dev);
    writeFile(dev / "PLST.IF", plstIf.empty() ? installedInterface("PLST.IF") : plstIf);
    writeFile(dev / "ATST.IF", atstIf.empty() ? installedInterface("ATST.IF") : atstIf);
    return dev;
  }

  fs::path write(const std::string& name, const std::string& bytes) const {
    const fs::path p = root_ / name;
    writeFile(p, bytes);
    return p;
  }

 private:
  fs::path root_;
  fs::path folder_;
};

// A delivery file of the given command elements.
inline std::string delivery(const std::string& commands, const std::string& identifier = "DOC-1",
                            const std::string& encoding = "UTF-8") {
  return "<?xml version=\"1.0\" encoding=\"" + encoding +
         "\"?>\n<delivery xmlns:sh=\"urn:x\"><sh:Header><sh:Identifier>" + identifier +
         "</sh:Identifier></sh:Header><items>" + commands + "</items></delivery>\n";
}

inline std::string command(const std::string& type, const std::string& plu, const std::string& more = "") {
  return "<command><documentCommandHeader type=\"" + type + "\"/><norPLU>" + plu + "</norPLU>" + more +
         "</command>";
}

}  // namespace testing_korcom
