#include "platform/toolkit_platform.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/paths.h"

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
  sockaddr_un address{};
  if (path.size() >= sizeof address.sun_path) return false;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // A compositor whose backlog is full would hold the connect: on Linux the
  // send timeout bounds it.
  const timeval limit{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  const bool ok = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return ok;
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
