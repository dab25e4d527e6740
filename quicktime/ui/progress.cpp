/*
 * Draws a one-line text progress bar on stderr, its state held in a single static Bar.
 * BeginProgressBar resets that state and marks it shown only on a terminal; while it is not shown,
 * updates and the end return without output. Each redraw starts with a carriage return and so
 * overwrites the same line.
 */
#include "ui/progress.h"

#include <unistd.h>

#include <cstdio>
#include <string>

namespace qtui {
namespace {

constexpr int kBarWidth = 40;

struct Bar {
    bool shown = false;
    std::string title;
    int drawn = -1;  // thousandths last drawn
};

Bar &CurrentBar() {
    static Bar bar;
    return bar;
}

void Draw(Bar &bar, double fraction) {
    fraction = fraction < 0 ? 0 : fraction > 1 ? 1 : fraction;
    const int filled = int(fraction * kBarWidth);
    std::string line = "\r" + bar.title + " [";
    line.append(size_t(filled), '#');
    line.append(size_t(kBarWidth - filled), '-');
    char percent[16];
    std::snprintf(percent, sizeof percent, "] %3d%%", int(fraction * 100));
    line += percent;
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

}  // namespace

bool BeginProgressBar(const char *title) {
    Bar &bar = CurrentBar();
    bar = Bar{};
    if (isatty(STDERR_FILENO) == 0)
        return false;
    bar.shown = true;
    bar.title = title;
    bar.drawn = 0;
    Draw(bar, 0);
    return true;
}

void UpdateProgressBar(double fraction) {
    Bar &bar = CurrentBar();
    if (!bar.shown)
        return;
    const int step = int(fraction * 1000);
    // Redraws come in steps of 5 thousandths: after 12, 14 is skipped (both give 2) and 15 is
    // drawn (3). 1000 always passes.
    if (step / 5 == bar.drawn / 5 && step != 1000)
        return;
    bar.drawn = step;
    Draw(bar, fraction);
}

void EndProgressBar() {
    Bar &bar = CurrentBar();
    if (!bar.shown)
        return;
    if (bar.drawn != 1000)
        Draw(bar, 1);
    std::fputs("\n", stderr);
    std::fflush(stderr);
    bar.shown = false;
}

}  // namespace qtui
