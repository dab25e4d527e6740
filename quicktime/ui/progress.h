// The default progress display: a bar on stderr redrawn in place while a person watches the
// terminal, nothing at all in batch runs (stderr not a terminal).
#pragma once

namespace qtui {

// Starts a bar with its title; false when nobody is there to see it.
bool BeginProgressBar(const char *title);
// Redraws the bar at `fraction` (0 to 1) when it moved by a visible step.
void UpdateProgressBar(double fraction);
// Draws it full and ends its line.
void EndProgressBar();

}  // namespace qtui
