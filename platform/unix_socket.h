#pragma once
// Connecting to a peer's Unix socket (a Wayland compositor, hyprpaper) with
// a deadline: a peer whose backlog is full would otherwise hold the connect
// for as long as it likes.

#include <string>

namespace platform::posix {

// How long a connect, and each send or receive on the connection after it,
// may wait.
inline constexpr int kSocketDeadlineSeconds = 5;

// A connected socket to the Unix socket `path`; -1 with errno set where no
// one answers within the deadline.
int ConnectUnixSocket(const std::string& path);

}  // namespace platform::posix
