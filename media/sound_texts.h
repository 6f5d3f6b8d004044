#pragma once

#include <string>

#include "media/sound.h"

namespace qrv::media {

// Why there is no sound, in the preview's words: "不是声音文件", "不支持的格式".
std::string NoSoundText(NoSound reason);

// Keeps FFmpeg's own notes ("[mp3 @ 0x…] Estimating duration from bitrate…") off
// stderr: only fatal errors are printed. A program calls it once, before reading sounds.
void QuietFfmpeg();

}  // namespace qrv::media
