#pragma once

namespace qrv::shell {

// The program's web page: the About window's link and the window's "检查更新" command open it.
inline constexpr const char* kPageAddress = "https://example.org/qrv-editor/";

}  // namespace qrv::shell
