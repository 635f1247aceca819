// Start of the transfer programs: one zq_transfer (scale) or pv_transfer
// (labeller) per active device, from the device's folder, without waiting.
#pragma once

#include <string>
#include <string_view>

#include "runstate.h"

namespace korcom {

// The window style of the started programs from visvinduer: 1 gives 1,
// anything else 0 (hidden).
int transferWindowStyle(int visvinduer);

// The /n value of a device name for zq_transfer: a blank as "~"; "~", "%",
// quotes, backslashes and control characters as "%" and two hexadecimal
// digits.
std::string nameArgument(std::string_view name);

// The command line of one device (without the folder in front), e.g.
// "zq_transfer.exe /h 10.0.0.5 /e 03 /n Vekt~Fisk /i 4711 /v 0"; empty for a
// type that starts nothing.
std::string transferCommand(const std::string& type, const std::string& address, int position,
                            const std::string& name, const std::string& identifier, int style);

// pushTilEnheter: stores the delivery's identifier in every active device row
// and starts its transfer program; the started processes are kept in the
// state so that the end of the run can wait for them. A program that cannot
// be started makes the run failed.
void pushTilEnheter(DriverState& d);

// Reaps the started programs that have ended; one killed by a signal makes
// the run failed. Returns how many are still running.
int reapTransfers(DriverState& d);

}  // namespace korcom
