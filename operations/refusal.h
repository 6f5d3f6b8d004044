#pragma once

#include <string>

namespace qrv::ops {

// Why a command does not go ahead. Routines return it; the window shows it in a box
// (a notice, or an error), qrv prints its text.
struct Refusal {
    enum class Kind { Notice, Error };
    Kind kind = Kind::Error;
    std::string text;
    // The archive is damaged: the front end adds where the user can check it (the
    // window its 检查QRV文件 command, qrv its verify command).
    bool suggestsCheck = false;

    bool operator==(const Refusal&) const = default;
};

inline Refusal Notice(std::string text) {
    return {Refusal::Kind::Notice, std::move(text)};
}

inline Refusal ErrorRefusal(std::string text) {
    return {Refusal::Kind::Error, std::move(text)};
}

}  // namespace qrv::ops
