#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/archive_format.h"
#include "operations/session.h"

namespace qrv::ops {

// The name an entry is extracted under: "<number>.<label>" ("2.WAV", "7.未知"); an
// entry labelled "N/A" (type analysis off) is written as "<number>.NA", since a "/"
// cannot stand in a file name.
std::string EntryFileName(std::size_t row, core::TypeLabel label);

// Extracts each selected row into the extraction folder.
OperationResult ExtractSelectedCommand(Session& session, const CommandInput& input);
// Extracts every row into the extraction folder.
OperationResult ExtractAllCommand(Session& session, const CommandInput& input);

}  // namespace qrv::ops
