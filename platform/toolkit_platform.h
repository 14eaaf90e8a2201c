#pragma once
// Toolkit platform: which display the widget toolkit is to draw on, chosen
// before the toolkit starts, since it aborts the whole process when the one
// it tries does not answer.

namespace platform {

// Points the toolkit at the display that answers, and tells whether it can
// open windows at all. True when a Wayland compositor or an X server named
// by the environment answers, or the toolkit was told to draw off screen.
// When only one of Wayland and X answers and no platform was chosen, the
// toolkit is pointed at that one (QT_QPA_PLATFORM), so that it does not
// abort trying the other.
bool PrepareToolkitPlatform();

}  // namespace platform
