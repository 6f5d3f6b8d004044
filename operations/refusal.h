#pragma once

#include <string>
#include <utility>

namespace qrv::ops {

// Why a command does not go ahead. Routines return it; the window shows it in a box
// (a notice, or an error), qrv prints its text.
struct Refusal {
    enum class Kind { Notice, Error };
    // What the user can do about it, which each front end names in its own terms.
    enum class Remedy {
        None,
        CheckArchive,    // the archive is damaged: the window's 检查QRV文件, qrv verify
        ReplaceArchive,  // something is at the new archive's path: qrv's --force
        // names an extraction writes are taken: qrv's --overwrite and --skip-existing
        KeepOrReplaceFiles,
    };
    Kind kind = Kind::Error;
    std::string text;
    Remedy remedy = Remedy::None;
    // The routine has written it to the log already, as problem lines (a missing file
    // of append): the front end shows nothing more.
    bool inLog = false;

    bool operator==(const Refusal&) const = default;
};

inline Refusal Notice(std::string text) {
    return {Refusal::Kind::Notice, std::move(text)};
}

inline Refusal ErrorRefusal(std::string text) {
    return {Refusal::Kind::Error, std::move(text)};
}

}  // namespace qrv::ops
