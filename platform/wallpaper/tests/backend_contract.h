#pragma once
// The contract every wallpaper backend keeps, tested the same way against
// each (backend_contract.cpp):
// - where its store or tool is absent, it answers kUnavailable with a reason,
//   so that the next backend gets a try;
// - a path with hostile bytes reaches the store exactly, or the backend
//   refuses it, saying why, where the real store cannot hold it;
// - a relative path, through SetDesktopWallpaper, reaches the store
//   completed from the working folder.
//
// Each test binary that has a rig for a desktop's real store (GSettings
// keyfile, the real xfconfd on a private bus, real sway, Xvfb...) links
// backend_contract.cpp and instantiates the suite with its rigs, one row
// per backend:
//   INSTANTIATE_TEST_SUITE_P(Desktops, BackendContract, ::testing::Values(&kMyRig),
//                            testsupport::RigName);

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/wallpaper/backend.h"

namespace testsupport {

// The file names of the hostile rows; each ends in ".bmp".
struct HostileName {
  const char* row;  // a name for the row, used by BackendRig::Refuses
  std::string name;
};
const std::vector<HostileName>& HostileNames();

// One desktop's store, brought up for the contract.
class BackendRig {
 public:
  virtual ~BackendRig() = default;

  // The backend's name in the ordered list.
  virtual const char* Backend() const = 0;

  // Brings the real store (or the stand-in, where the real one cannot run
  // here) up for one test, and down again. Fatal failures stop the test.
  virtual void Start() {}
  virtual void Stop() {}

  // The environment of a session in which the store is there (for the
  // backend's apply and, through the process environment, for
  // SetDesktopWallpaper).
  virtual platform::wallpaper::Environment Session() const = 0;

  // Runs in a process of its own (a death test): makes the store or tool
  // absent there and gives the environment to apply in.
  virtual platform::wallpaper::Environment MakeAbsent() = 0;

  // The path the store holds now; waits for stores that take a moment.
  // `expected` is what the caller is waiting for.
  virtual std::string Stored(const std::string& expected) const = 0;

  // Why the real store cannot hold the hostile row `row`, where it cannot;
  // the backend then fails with a reason and the store keeps what it had.
  virtual std::optional<std::string> Refuses(std::string_view row) const {
    static_cast<void>(row);
    return std::nullopt;
  }

  // The folder for the pictures; others than this user may need to read it.
  virtual std::string PictureFolder() const = 0;

  // Sessions that lack what reaching the desktop takes (its display, its
  // socket's variable...), one row each: the backend either finds the
  // desktop anyway (`named` empty: the change is made and stored) or does
  // not change it and names, in its reason, what is missing (`named`, such
  // as "DISPLAY"). Called after Start().
  struct SessionWithout {
    const char* row;
    platform::wallpaper::Environment env;
    std::string named;
  };
  virtual std::vector<SessionWithout> SessionsWithout() const { return {}; }

  // After the relative path reached the store: whatever else must follow
  // from it (on bare X11, the restore at the next login started from /).
  virtual void AfterRelativePath(const std::string& absolute) { static_cast<void>(absolute); }
};

inline void PrintTo(BackendRig* rig, std::ostream* out) { *out << rig->Backend(); }
inline std::string RigName(const ::testing::TestParamInfo<BackendRig*>& info) {
  std::string name = info.param->Backend();
  for (char& c : name) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) c = '_';
  }
  return name;
}

// Writes a bitmap of a colour no other picture of this run has, so that a
// store that still shows an older picture is told apart.
void WriteDistinctBitmap(const std::string& path);
// The colour of a bitmap WriteDistinctBitmap wrote, as 0xRRGGBB.
std::uint32_t ColourOf(const std::string& path);

class BackendContract : public ::testing::TestWithParam<BackendRig*> {
 protected:
  void TearDown() override { GetParam()->Stop(); }
};

}  // namespace testsupport
