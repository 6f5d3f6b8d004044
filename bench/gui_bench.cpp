// The window with a large listing, offscreen: the time from the analyse button to the
// listing shown (analysis, model reset, first paint), then to a scroll to the bottom
// painted, and the memory the listing takes in the window.
// Usage: gui_bench ARCHIVE SETTINGS_FILE   Prints: "ANALYSE_S SHOW_S SCROLL_S BYTES_PER_ENTRY"
#include <unistd.h>

#include <QApplication>
#include <QTreeView>
#include <chrono>
#include <cstdio>
#include <fstream>

#include "bench/bench_window.h"

namespace {

long ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    long size = 0;
    long resident = 0;
    statm >> size >> resident;
    return resident * ::sysconf(_SC_PAGESIZE);
}

double Since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Lets the window handle what is pending and paints the listing now.
void Paint(QTreeView* view) {
    QApplication::processEvents();
    view->viewport()->repaint();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: gui_bench ARCHIVE SETTINGS_FILE\n");
        return 2;
    }
    qrv::bench::UseOffscreen();
    QApplication application(argc, argv);
    qrv::bench::BenchWindow window(argv[1], argv[2]);
    qrv::shell::TForm1& form = window.Form();
    auto* view = form.findChild<QTreeView*>("Result");
    Paint(view);
    const long before = ResidentBytes();

    auto start = std::chrono::steady_clock::now();
    form.BitBtn1Click();
    const double analyse = Since(start);
    Paint(view);
    const double shown = Since(start);

    start = std::chrono::steady_clock::now();
    view->scrollToBottom();
    Paint(view);
    const double scroll = Since(start);

    const long rows = view->model()->rowCount();
    if (rows == 0) {
        std::fprintf(stderr, "gui_bench: nothing listed\n");
        return 1;
    }
    const double perEntry =
        static_cast<double>(ResidentBytes() - before) / static_cast<double>(rows);
    std::printf("%.6f %.6f %.6f %.1f\n", analyse, shown, scroll, perEntry);
    return 0;
}
