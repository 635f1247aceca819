// The link record: everything one engine run keeps about its connection.
// The line's part of it (parameters bound to the run's records, line state,
// telegram state, services) is the line layer's (line/qdcline_recs.h); the
// link adds the device's answers it keeps and the transport's session.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "conv/qdctel.h"
#include "line/qdcline_recs.h"
#include "link/qdclink.h"
#include "link/transport.h"

// The telegram state's field descriptors and field block list by the names the
// link's code uses, and the most fields a telegram describes.
using edv_fdesc = qdc_fdesc;
using edv_fblentry = qdc_fbe;
using edv_fbl = qdc_fbl;
inline constexpr int EDV_MAXFIELDS = QDC_MAXFLD;

// Values of the table "WARE  " (138 bytes as the device describes them).
struct edv_ware {
  u32 WRSO = 0;
  u32 WRIS = 0;
  u16 WLIS_len = 0;
  char WLIS[128] = {};
};

// The records of a link on its own; set up before the line's view of them.
struct qdc_linkown {
  std::unique_ptr<qdc_linkrecs> own_;  // set for a link on its own
  edv_tel own_tel{};
};

// Everything one engine run keeps about its connection; a test makes a fresh one.
struct qdc_link : private qdc_linkown, public qdc_lineport {
  // On records and a telegram state of its own, on records of its own with a
  // telegram state it is given, or on the run's records and sharing the run's
  // telegram state (the record conversion's) so that both sides of a transfer
  // see one g_tel.
  qdc_link();
  explicit qdc_link(edv_tel& shared);
  qdc_link(edv_tel& shared, const qdc_linkbind& run);
  qdc_link(const qdc_link&) = delete;
  qdc_link& operator=(const qdc_link&) = delete;

  edv_devver& dev;
  u16 dev_scale = 0;  // scale number of the device that identified itself
  edv_ware ware;
  u16 rejected_block = 0;  // block number of a device rejection (52050, 52079)
  std::FILE*& trcfile;     // qdc_trc.log, open when trcm > 0
  // Telegram kind of the next request (TCP telegrams: 1..9; 0 for block form;
  // file exchange: the kind of the exchange, 9 a table sent within it).
  u16 tel_kind = 2;
  // The transport of the device kind in par._prot, with its session.
  const qdc_transport& transport();
  qdc_trsession* session() {
    transport();
    return session_.get();
  }
  // Called with every session the link makes from now on, and at once with
  // the one it has: how a transport's own settings reach its session (tests
  // shorten a transport's waits through it). A setup replaces the earlier
  // one of the same `what`.
  void on_session(const char* what, std::function<void(qdc_trsession&)> setup);

 private:
  static const qdc_lines& lines_of(qdc_lineport& lp);
  const qdc_transport* transport_ = nullptr;
  std::unique_ptr<qdc_trsession> session_;
  std::vector<std::pair<std::string, std::function<void(qdc_trsession&)>>> session_setups_;
};
