#pragma once

namespace qrv::core {

// The program's version, the CMake project's (QRV_VERSION is set by the build).
inline constexpr const char* kVersion = QRV_VERSION;

}  // namespace qrv::core
