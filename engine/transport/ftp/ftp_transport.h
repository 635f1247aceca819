// The FTP transport's own settings from the device record: the channel, the
// login and the log the channel keeps of its dialogue with the server.
#pragma once

#include <cstdint>
#include <string>

#include "line/qdcline_recs.h"

struct qdc_ftpconf final : qdc_trconf {
  std::int16_t _ftpchan = 0;  // FTP channel number (FCHA), 0..31
  std::string ftpuser;        // FTP login (FUSR)
  std::string ftplog;         // the channel's log file once set (empty: none)
};
