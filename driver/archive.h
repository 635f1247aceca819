// The input archive: the delivery file is copied into XML_utlegg (files older
// than three days are pruned there) and removed from its place.
#pragma once

#include <chrono>
#include <string>

#include "runstate.h"

namespace korcom {

// The archive folder XML_utlegg of the program folder.
fs::path archiveFolder(const DriverState& d);

// slettVektFil: archives and removes the input file.
void slettVektFil(DriverState& d);

// DeleteFiles: removes the files directly in `folder` last modified strictly
// before now minus `days` days; stops at the first failure.
void DeleteFiles(DriverState& d, const fs::path& folder, double days,
                 fs::file_time_type now = fs::file_time_type::clock::now());

}  // namespace korcom
