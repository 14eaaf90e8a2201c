#pragma once
// Display: whether this process can open windows at all.

namespace platform {

// True when a graphical display is reachable: a Wayland compositor or an X
// server named by the environment answers, or the toolkit was told to draw
// off screen. When only one of Wayland and X answers, the toolkit is pointed
// at that one, so that it does not abort trying the other.
bool PrepareGraphicalDisplay();

}  // namespace platform
