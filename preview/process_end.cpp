/*
 * Flushes the C streams first, since _Exit may drop buffered output.
 */
#include "preview/process_end.h"

#include <cstdio>
#include <cstdlib>

namespace qrv::preview {

void EndProcess(int exitCode) {
    std::fflush(nullptr);
    std::_Exit(exitCode);
}

}  // namespace qrv::preview
