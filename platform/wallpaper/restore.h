#pragma once
// The restore at login, as velmuro-restore runs it: the wallpaper a backend
// recorded (remember.h) is put back where the session's desktop does not
// keep it, as the desktop table says (environment.h), or where the record
// asks for the backend that wrote it.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/wallpaper/backend.h"
#include "platform/wallpaper/swaybg.h"
#include "platform/wallpaper/wallpaper.h"

namespace platform {

// The path last recorded, exactly as it was applied; none when nothing was
// kept.
std::optional<std::string> RememberedWallpaper();

namespace wallpaper {

struct LoginRecord {
  std::string path;
  // The backend that must put it back, also on its own desktop; empty for
  // a record of a desktop that keeps no wallpaper (and for every record the
  // versions before this one wrote: the path alone).
  std::string restoreWith;
  // How it was shown on each output, where a background program showed it
  // (swaybg); empty otherwise, and in the records of earlier versions.
  std::vector<OutputPlacement> placements = {};
};

// The record, old or new; none when nothing was kept, or when it is larger
// than any this version writes (kMaxRecordBytes). Lines of it that are
// broken are passed over; an output's colour that is no colour is dropped.
inline constexpr std::size_t kMaxRecordBytes = 64 * 1024;
inline constexpr std::size_t kMaxRecordedOutputs = 64;
std::optional<LoginRecord> ReadLoginRecord();

// The backends velmuro-restore tries for `record` in the session `env`, in
// order; none where the session's desktop keeps its wallpaper itself (and
// would be set back by the restore) and the record does not name one of the
// session's own backends.
std::vector<const Backend*> RestoreBackends(const LoginRecord& record, const Environment& env);

// velmuro-restore's run in the session `env`: puts back the recorded
// wallpaper where RestoreBackends gives any, once each of those backends
// whose desktop program starts beside it at login is ready, or
// kReadySeconds have passed. kApplied also where nothing was recorded or
// nothing is to be done.
inline constexpr int kReadySeconds = 15;
WallpaperResult RestoreWallpaper(const Environment& env);

// The text of the login entry that starts `program` (velmuro-restore) at
// each login: shown on every desktop but those whose settings always keep
// the wallpaper.
std::string LoginEntryText(const std::string& program);

}  // namespace wallpaper
}  // namespace platform
