// korcom_import: the driver's import and article store without the window.
//
//   korcom_import [options] <delivery file>
//     --folder DIR     program folder (default C:\Programfiler\Korvell\KorApp
//                      below the drive root)
//     --setup          create the program folder's databases first when missing
//     --ess N          the essEnable setting (1 sends only changed articles)
//     --logging TEXT   the AktiverLogging setting
//
// essEnable and AktiverLogging are read from korcom.ini (section "initial") in
// the program folder when it is there; the options override them.
//     --cleanup        afterwards clear the send marks and delete the articles
//                      marked deleted
//     --compact        afterwards compact KorCom.mdb
//     --dump           print the article array, one slot a line
//
// Runs the settings and devices read, the label layouts, the import, the store and the
// read-back of the articles to send, as the driver's main run does, and prints
// the counts. Exit code 0 on success, 1 when the settings row, the device
// table or the label layouts could not be read or the import or the store
// failed (the database is then unchanged) or the articles to send could not
// be read (nothing is cleaned up), 2 on a wrong command line.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "KorcomIni.h"
#include "SharedHelpers.h"
#include "database.h"
#include "import.h"
#include "log.h"
#include "schema.h"

namespace keys = korvell::shared::korcomini;

int main(int argc, char** argv) {
  korcom::KorComState s;
  s.programFolder = korcom::defaultProgramFolder();
  bool setup = false, cleanup = false, compact = false, dump = false;
  std::string input;
  bool haveEss = false, haveLogging = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (a == "--folder") {
      const char* v = next();
      if (!v) return std::fprintf(stderr, "korcom_import: --folder needs a folder\n"), 2;
      s.programFolder = v;
    } else if (a == "--ess") {
      const char* v = next();
      char* end = nullptr;
      const long n = v ? std::strtol(v, &end, 10) : 0;
      if (!v || *end != '\0' || n < -32768 || n > 32767) {
        return std::fprintf(stderr, "korcom_import: --ess needs a whole number\n"), 2;
      }
      s.essEnable = static_cast<int>(n);
      haveEss = true;
    } else if (a == "--logging") {
      const char* v = next();
      if (!v) return std::fprintf(stderr, "korcom_import: --logging needs a value\n"), 2;
      s.AktiverLogging = v;
      haveLogging = true;
    } else if (a == "--setup") {
      setup = true;
    } else if (a == "--cleanup") {
      cleanup = true;
    } else if (a == "--compact") {
      compact = true;
    } else if (a == "--dump") {
      dump = true;
    } else if (!a.empty() && a[0] == '-' && a != "-") {
      return std::fprintf(stderr, "korcom_import: unknown option %s\n", a.c_str()), 2;
    } else if (input.empty()) {
      input = a;
    } else {
      return std::fprintf(stderr, "korcom_import: only one delivery file\n"), 2;
    }
  }
  if (input.empty()) {
    std::fprintf(stderr,
                 "usage: korcom_import [--folder DIR] [--setup] [--ess N] [--logging TEXT] "
                 "[--cleanup] [--compact] [--dump] <delivery file>\n");
    return 2;
  }
  if (setup) {
    std::string err;
    if (!korvell::db::setupProgramFolder(s.programFolder, &err)) {
      std::fprintf(stderr, "korcom_import: %s\n", err.c_str());
      return 1;
    }
  }

  std::string folder = s.programFolder.string();
  if (!haveLogging)
    s.AktiverLogging =
        korvell::shared::lesIniVerdi(keys::kSection, keys::AktiverLogging.name, keys::kFileName, 255, folder);
  if (!haveEss)
    s.essEnable = std::atoi(
        korvell::shared::lesIniVerdi(keys::kSection, keys::essEnable.name, keys::kFileName, 255, folder)
            .c_str());

  s.nesteetiketttxt =
      korvell::shared::lesIniVerdi(keys::kSection, keys::nesteetiketttxt.name, keys::kFileName, 255, folder);

  // Without its settings row the import would make every article with empty
  // font codes and a label length of 0; without the devices, without the
  // widths of the scales' fields. Nothing is stored then, as in the driver.
  if (!korcom::lesGlobaleInstillinger_ADO(s)) {
    std::fprintf(stderr,
                 "korcom_import: the settings in globinst.mdb could not be read (%s); nothing is stored\n",
                 s.err.description.c_str());
    return 1;
  }
  // The devices: the import holds each article to its active scales' widths.
  if (!korcom::lesEnheter_ADO(s)) {
    std::fprintf(stderr, "korcom_import: the device table could not be read (%s); nothing is stored\n",
                 s.err.description.c_str());
    return 1;
  }
  // Without the label layouts every article would be stored with its raw
  // layout number and no storage or date text.
  if (!korcom::lesTrykkbilder_ADO(s)) {
    std::fprintf(
        stderr,
        "korcom_import: the label layouts in tblTrykkbilder could not be read (%s); nothing is stored\n",
        s.err.description.c_str());
    return 1;
  }
  if (!korcom::importDelivery(s, input)) {
    std::fprintf(stderr, "korcom_import: %s: %s\n", input.c_str(), s.importError.c_str());
    return 1;
  }
  if (dump) {
    for (std::size_t i = 0; i < s.articles.size(); ++i) {
      const korcom::ArticleRecord a = s.articles[i];
      for (std::size_t k = 0; k < a.size(); ++k) {
        std::printf("%zu.%zu %s=%s\n", i, k, std::string(korvell::db::kArticleColumns[k]).c_str(),
                    a[k].c_str());
      }
    }
  }
  if (!korcom::lagreProduktdata_ADO(s)) {
    std::fprintf(stderr, "korcom_import: the articles could not be stored; the database is unchanged\n");
    return 1;
  }
  const bool dopush = korcom::hentProdukter_ADO(s);
  if (!dopush && s.err.number != 0) {
    // Cleaning up now would clear marks that were never read.
    std::fprintf(stderr, "korcom_import: the articles to send could not be read: %s\n",
                 s.err.description.c_str());
    return 1;
  }
  std::printf("document %s: %d article(s), %d to send\n", s.documentIdentifier.c_str(), s.articleCount,
              dopush ? s.exportCount : 0);
  if (cleanup) {
    korcom::nullstillTransferStatus_ADO(s);
    korcom::ProdukterVedlikehold_ADO(s);
  }
  if (compact) korcom::CompactDB(s);
  return 0;
}
