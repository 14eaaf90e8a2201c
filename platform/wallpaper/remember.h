#pragma once
// What a backend calls when the desktop will not keep the wallpaper past
// logout: the path is recorded for the next login, where velmuro-restore
// (restore.h) puts it back.

#include <string>
#include <string_view>
#include <vector>

#include "platform/wallpaper/swaybg.h"

namespace platform::wallpaper {

// Records `path` (absolute) in the user's configuration folder for the next
// login and makes sure a login entry starts velmuro-restore. Such a record
// is put back only where the session's desktop keeps no wallpaper, unless
// `restoreWith` names the backend that wrote it: then it is put back by
// that backend also on its desktop (one whose settings keep the wallpaper
// except where that backend records it). Failures here do not undo the
// change: they leave one line on standard error. `placements` is how a
// background program (swaybg) showed it on each output, for the one that
// shows it again at the next login.
void RememberForNextLogin(const std::string& path, std::string_view restoreWith = {},
                          const std::vector<OutputPlacement>& placements = {});

// Whether a wallpaper is recorded for the next login.
bool HasRememberedWallpaper();

}  // namespace platform::wallpaper
