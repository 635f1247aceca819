// The driver's settings read: korcom.ini section "initial", the global
// settings row and the device rows, and the decision whether this run may send
// only the changed articles.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "runstate.h"

namespace korcom {

// The whole number a text gives when rounded (halves to the even number);
// nothing when the text is no number or out of the 16-bit range.
std::optional<int> readRounded16(std::string_view text);
// The leading number of a text (blanks skipped, reading stops at the first
// character that belongs to no number), rounded; 0 when there is none.
std::int32_t leadingNumber(std::string_view text);

// lesIni: reads the settings, the global settings row and the device rows.
// Returns false when no device is defined: the message has been shown and
// the program must end at once.
bool lesIni(DriverState& d);

// The settings every article's lines carry (the label fonts, the label
// length, the continuation text and the labeller's texts), by name, sorted,
// as this run read them.
SentSettings articleLineSettings(const DriverState& d);

// Only the logging switch, for a second instance that ends before the
// settings read.
void readLoggingSwitch(DriverState& d);

}  // namespace korcom
