// Peers that never answer: every backend that reaches a socket (a session
// bus, a Wayland compositor, hyprpaper) gives up after its deadline and
// says so, instead of holding the change forever. The peers are sockets of
// this test: one that accepts and never answers, one whose backlog is full
// so that a connect waits. CTest's time limit is what catches a hang.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/wallpaper/backend.h"
#include "tests/support/home.h"
#include "tests/support/row_names.h"
#include "tests/support/wallpaper_backends.h"

namespace {

namespace fs = std::filesystem;
using platform::wallpaper::Environment;
using platform::wallpaper::Outcome;
using testsupport::BackendNamed;

enum class Peer { kSilent, kFullBacklog };

// A Unix socket at `path` that behaves as `peer` for as long as it lives.
class HostileSocket {
 public:
  HostileSocket(const std::string& path, Peer peer) {
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    bound_ = bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
             listen(fd_, peer == Peer::kSilent ? 16 : 0) == 0;
    if (peer == Peer::kSilent) {
      // Accepts every connection and keeps it open, reading nothing, until
      // the socket is shut down.
      std::thread([fd = fd_] {
        while (accept(fd, nullptr, nullptr) >= 0) {
        }
      }).detach();
    } else {
      // Never accepts; two connections fill the backlog, after which a
      // connect waits for room.
      for (int i = 0; i < 2; ++i) {
        const int filler = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        connect(filler, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        kept_.push_back(filler);
      }
    }
  }
  ~HostileSocket() { shutdown(fd_, SHUT_RDWR); }
  bool Bound() const { return bound_; }

 private:
  int fd_ = -1;
  bool bound_ = false;
  std::vector<int> kept_;  // never closed: they fill the backlog
};

struct Row {
  const char* name;
  const char* backend;
  Peer peer;
  const char* socket;  // the socket's name in the test's folder
  Environment env;     // with ROOT for that folder
  Outcome expected;
};
void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

const Row kRows[] = {
    {"Plasma on a silent bus", "kde", Peer::kSilent, "bus", {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=ROOT/bus"}},
     Outcome::kUnavailable},
    {"Plasma on a full bus", "kde", Peer::kFullBacklog, "bus", {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=ROOT/bus"}},
     Outcome::kUnavailable},
    {"XFCE on the runtime folder's silent bus", "xfce", Peer::kSilent, "bus", {{"XDG_RUNTIME_DIR", "ROOT"}},
     Outcome::kUnavailable},
    {"a full compositor", "wayland", Peer::kFullBacklog, "wayland-1",
     {{"WAYLAND_DISPLAY", "wayland-1"}, {"XDG_RUNTIME_DIR", "ROOT"}}, Outcome::kUnavailable},
    {"a silent hyprpaper", "hyprpaper", Peer::kSilent, "hypr/sig/.hyprpaper.sock",
     {{"HYPRLAND_INSTANCE_SIGNATURE", "sig"}, {"XDG_RUNTIME_DIR", "ROOT"}}, Outcome::kFailed},
    {"a full hyprpaper", "hyprpaper", Peer::kFullBacklog, "hypr/sig/.hyprpaper.sock",
     {{"HYPRLAND_INSTANCE_SIGNATURE", "sig"}, {"XDG_RUNTIME_DIR", "ROOT"}}, Outcome::kUnavailable},
};

class HostilePeer : public ::testing::TestWithParam<Row> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.ok());
    root_ = dir_.path();
  }
  const testsupport::TempDir dir_{"velmuro-peer-test"};
  std::string root_;
};

TEST_P(HostilePeer, GivesUpAndSaysWhy) {
  const Row& row = GetParam();
  const std::string socket = root_ + "/" + row.socket;
  fs::create_directories(fs::path(socket).parent_path());
  const HostileSocket peer(socket, row.peer);
  ASSERT_TRUE(peer.Bound());
  Environment env;
  for (auto [name, value] : row.env) {
    for (std::size_t at = 0; (at = value.find("ROOT", at)) != std::string::npos;) value.replace(at, 4, root_);
    env.emplace(name, value);
  }
  // The picture is never read: the peer is reached, or not, before it is.
  const platform::wallpaper::Result result = BackendNamed(row.backend).apply(root_ + "/a.bmp", env);
  EXPECT_EQ(result.outcome, row.expected) << result.reason;
  EXPECT_FALSE(result.reason.empty());
}

INSTANTIATE_TEST_SUITE_P(Peers, HostilePeer, ::testing::ValuesIn(kRows), testsupport::RowName());

}  // namespace
