#pragma once
// The GSettings write shared by the desktops whose background settings are
// GSettings schemas (GNOME, Cinnamon, MATE), made through GIO so that
// whatever store the session uses (dconf, or a keyfile) is honoured.

#include <initializer_list>
#include <string>

#include "platform/wallpaper/backend.h"

namespace platform::wallpaper::gsettings {

enum class Value { kUri, kPath };

struct Key {
  const char* name;
  Value value;
  bool optional;  // written only where the installed schema has it
};

// Writes `path` (absolute) into each of `keys` of schema `schemaId`, as a
// file URI or as the path itself. kUnavailable where the schema or a key it
// must have is not installed (not this desktop); kFailed where the store
// keeps nothing (GIO's memory store, or dconf without the session bus of
// `env`) or refuses the keys.
Result WriteKeys(const char* schemaId, std::initializer_list<Key> keys, const std::string& path,
                 const Environment& env);

}  // namespace platform::wallpaper::gsettings
