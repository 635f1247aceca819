// Job parameters: the check of command, table and scale id, the parameter
// field, the clock telegram and the record count of a table file.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "core/qdc_codes.h"

struct QdcState;
struct QdcJob;
struct QdcDevice;
struct QdcCmdPar;

// arg_feld: the parameter slot table (three counters, a file flag and ten
// slots of 80 characters). Nothing of this system fills it; it is kept for
// the parameter field step, which builds from the options when it is empty.
struct QdcArgFeld {
  std::uint16_t count[3] = {0, 0, 0};
  std::uint8_t fileflag = 0;
  std::array<std::array<char, 80>, 10> slot{};
};

std::uint16_t qdc_cpar(QdcState& s, QdcJob& job, const std::string& cmd, const std::string& tab,
                       const std::string& tid);
std::uint16_t qdc_tpar(QdcState& s, QdcJob& job, const QdcCmdPar& par);
std::uint16_t qdc_settime(QdcState& s, QdcJob& job, QdcDevice& dev, std::int16_t ment);
std::uint32_t qdc_tabcount(QdcState& s, const std::string& name);
// The same count, but nothing when the table file cannot be opened: a file
// that is missing or no table is not an empty one.
std::optional<std::uint32_t> qdc_tabrecords(QdcState& s, const std::string& name);
