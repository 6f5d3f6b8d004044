// The preview panel, offscreen, with a long sound and a large one: the time the preview
// takes to start (the entry read, the player opened, the panel shown), the longest time
// the window's thread is then held while the waveform is computed (every turn of its
// event loop until the whole waveform has arrived), and the time from selecting another
// row, the panel open, to the panel painted with that row.
// Usage: panel_bench ARCHIVE SETTINGS_FILE LONG_ROW LARGE_ROW
// Prints: "START_S STALL_S FIRST_PAINT_S".
#include <QApplication>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "bench/bench_window.h"
#include "shell/entry_sound.h"
#include "shell/preview_panel.h"

namespace {

void Select(QTreeView* view, int row) {
    view->selectionModel()->setCurrentIndex(
        view->model()->index(row, 0),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

struct Stalls {
    double start = 0;
    double longest = 0;
};

// The seconds the preview of `row` takes to start, and of the longest turn of the event
// loop after that until its waveform is whole.
Stalls LongestStall(qrv::shell::TForm1& form, QTreeView* view, int row) {
    auto* sound = form.findChild<qrv::shell::EntrySound*>();
    bool whole = false;
    const auto connection =
        QObject::connect(sound, &qrv::shell::EntrySound::Finished, [&] { whole = true; });
    Select(view, row);
    QApplication::processEvents();

    QElapsedTimer clock;
    clock.start();
    form.N24Click();
    const qint64 start = clock.nsecsElapsed();
    qint64 longest = 0;
    QTimer tick;
    tick.setInterval(0);
    qint64 last = start;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    tick.start();
    while (!whole) {
        if (clock.elapsed() > 600'000) {
            std::fprintf(stderr, "panel_bench: the waveform never completed\n");
            std::exit(1);
        }
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    tick.stop();
    QObject::disconnect(connection);
    return {static_cast<double>(start) / 1e9, static_cast<double>(longest) / 1e9};
}

// Seconds from selecting `row`, the panel open, to the panel painted with it.
double FirstPaint(qrv::shell::TForm1& form, QTreeView* view, int row) {
    qrv::shell::PreviewPanel* panel = form.PreviewWindow();
    QElapsedTimer clock;
    clock.start();
    Select(view, row);
    QApplication::processEvents();
    panel->repaint();
    const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    if (panel->isHidden() || panel->Row() != static_cast<std::size_t>(row)) {
        std::fprintf(stderr, "panel_bench: the panel does not show row %d\n", row);
        std::exit(1);
    }
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: panel_bench ARCHIVE SETTINGS_FILE LONG_ROW LARGE_ROW\n");
        return 2;
    }
    qrv::bench::UseOffscreen();
    QApplication application(argc, argv);
    qrv::bench::BenchWindow window(argv[1], argv[2]);
    qrv::shell::TForm1& form = window.Form();
    form.BitBtn1Click();
    auto* view = form.findChild<QTreeView*>("Result");
    QApplication::processEvents();
    if (view->model()->rowCount() <= std::max(std::atoi(argv[3]), std::atoi(argv[4]))) {
        std::fprintf(stderr, "panel_bench: %s does not list those rows\n", argv[1]);
        return 1;
    }

    const Stalls stalls = LongestStall(form, view, std::atoi(argv[3]));
    const double paint = FirstPaint(form, view, std::atoi(argv[4]));
    std::printf("%.6f %.6f %.6f\n", stalls.start, stalls.longest, paint);
    return 0;
}
