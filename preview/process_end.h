#pragma once

namespace qrv::preview {

// Ends a program that has played sound, skipping the static destructors. Qt
// Multimedia's PulseAudio engine is torn down by one that races the engine's own
// mainloop thread and now and then crashes the program as it exits. Everything the
// program saves is written when it happens, so nothing is lost by skipping them.
[[noreturn]] void EndProcess(int exitCode);

}  // namespace qrv::preview
