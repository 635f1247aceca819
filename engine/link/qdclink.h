// Link parameters: the line record edv_chan, the HDLC/A settings edv_conf and
// the configuration record qdc_conf, filled from the device record before a
// job, and the time-outs derived from the baud rate.
#pragma once

#include <cstdint>
#include <string>

#include "line/qdcline_recs.h"

struct QdcState;
struct QdcDevice;

// Sets the defaults of edv_chan, edv_conf and qdc_conf (fields without a
// default keep their value) and clears the error messages file name.
void qdc_linkdefaults(QdcState& s);

// Fills the link records from the device record, and the run's `trconf`
// through the transport's `configure`. Returns 0 or that result code.
std::uint16_t qdc_ipar(QdcState& s, QdcDevice& dev);
// Fills the time-outs the device file leaves at 0. Returns 0.
std::uint16_t qdc_timeouts(QdcState& s, const QdcDevice& dev);
// Time-out derived from the baud rate and packet size on a transport.
struct qdc_transport;
std::uint32_t qdc_baudtmo(const qdc_transport& tr, std::uint32_t mode, std::uint32_t baud,
                          std::uint32_t size);
// Status row and display mode for LOZE.
void qdc_lozemode(std::uint16_t loze, std::int32_t& statrow, std::uint16_t& dispmode);
// The console title for the current option block.
std::string qdc_title(const QdcState& s);
