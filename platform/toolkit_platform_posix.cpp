#include "platform/toolkit_platform.h"

#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/paths.h"
#include "platform/unix_socket.h"

namespace platform {
namespace {

std::string_view Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// Only a compositor the environment names counts: the Wayland library's
// default name would also find one that another session left running.
bool WaylandAnswers() {
  const std::string_view display = Env("WAYLAND_DISPLAY");
  if (display.empty()) return false;
  const std::string path = posix::WaylandSocket(display, Env("XDG_RUNTIME_DIR"));
  if (path.empty()) return false;
  const int fd = posix::ConnectUnixSocket(path);
  if (fd < 0) return false;
  close(fd);
  return true;
}

bool XAnswers() {
  if (Env("DISPLAY").empty()) return false;
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  const bool ok = xcb_connection_has_error(connection) == 0;
  xcb_disconnect(connection);
  return ok;
}

}  // namespace

bool PrepareToolkitPlatform() {
  const std::string_view chosen = Env("QT_QPA_PLATFORM");
  if (chosen.starts_with("offscreen") || chosen.starts_with("minimal") ||
      chosen.starts_with("vnc")) {
    return true;
  }
  const bool wayland = WaylandAnswers();
  const bool x = XAnswers();
  if (chosen.empty() && wayland != x) setenv("QT_QPA_PLATFORM", wayland ? "wayland" : "xcb", 1);
  return wayland || x;
}

}  // namespace platform
