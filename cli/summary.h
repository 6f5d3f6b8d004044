#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "operations/session.h"

namespace qrv::cli {

// The one line qrv prints on stderr after a change that was made: `what` changed
// ("已删除第3个文件"), the number of entries now when the closing analysis counted them,
// and the backup, made now or kept. Nothing for a command that was not done.
std::string ChangeSummary(const std::string& what, const ops::OperationResult& result,
                          std::optional<std::size_t> entryCount);

// Prints it unless `quiet`.
void PrintChangeSummary(const std::string& what, const ops::OperationResult& result,
                        std::optional<std::size_t> entryCount, bool quiet);

// "第3个文件" or "第3至5个文件", as the summaries name entries.
std::string EntryRange(std::size_t first, std::size_t last);

}  // namespace qrv::cli
