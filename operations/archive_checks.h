#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/editor_state.h"
#include "core/listing.h"
#include "operations/refusal.h"
#include "platform/file_stream.h"

namespace qrv::ops {

Refusal NotAnalysed();
Refusal ChangedSinceAnalysis();
Refusal TooLarge();
Refusal InconsistentEntry(std::size_t row);
Refusal DamagedLayout();

// A change works from the words and listing of the last analysis: this refuses when
// there was none since the archive was opened, or when the file's header word,
// trailer or length no longer match it (changed by another program meanwhile).
std::optional<Refusal> CheckAgainstAnalysis(const platform::FileStream& archive,
                                            const core::EditorState& state);

// The archive's offset table, read in blocks; nothing when a value disagrees with
// the listing of the last analysis.
std::optional<std::vector<std::int32_t>> ReadTableMatchingListing(
    const platform::FileStream& archive, const core::EditorState& state,
    const core::Listing& listing);

// The first row in [first, end) whose stored size word differs from its listed size.
std::optional<std::size_t> FindInconsistentEntry(const platform::FileStream& archive,
                                                 const core::EditorState& state,
                                                 const core::Listing& listing, std::size_t first,
                                                 std::size_t end);

// Everything a rewrite checks before it asks for confirmation: analysis current,
// table as listed, and every row but the `changed` ones (ascending) consistent: those
// are copied by their stored size words, which must then be their listed sizes.
std::optional<Refusal> CheckBeforeRewrite(const std::string& archivePath,
                                          const core::EditorState& state,
                                          const core::Listing& listing,
                                          const std::vector<std::size_t>& changed);

}  // namespace qrv::ops
