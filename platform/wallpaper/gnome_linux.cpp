// The GNOME family: GNOME, Ubuntu, Budgie, Pantheon, Unity and GNOME
// Flashback share GNOME's background settings; Cinnamon and MATE keep their
// own copies of them. All three are GSettings schemas, written through GIO so
// that whatever backend the session uses (dconf, or a keyfile) is honoured.

#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gio.h>
#include <gio/gsettingsbackend.h>

#include "platform/wallpaper/backend.h"

namespace platform::wallpaper {
namespace {

enum class Value { kUri, kPath };

struct Key {
  const char* name;
  Value value;
  bool optional;  // written only where the installed schema has it
};

template <typename T, void (*Free)(T*)>
struct Owned {
  T* p = nullptr;
  ~Owned() {
    if (p != nullptr) Free(p);
  }
};
void Unref(GSettings* s) { g_object_unref(s); }
void FreeString(char* s) { g_free(s); }

// A schema that is not installed means "not this desktop": g_settings_new()
// would abort the process, so the schema and each key are looked up first.
Result WriteKeys(const char* schemaId, std::initializer_list<Key> keys, const std::string& path) {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  Owned<GSettingsSchema, g_settings_schema_unref> schema{
      source != nullptr ? g_settings_schema_source_lookup(source, schemaId, TRUE) : nullptr};
  if (schema.p == nullptr) {
    return {Outcome::kUnavailable, std::string("the settings schema ") + schemaId + " is not installed"};
  }

  // Two stores take a write and keep nothing: the memory backend GIO falls
  // back to when no real one is installed, and dconf without a session bus.
  GSettingsBackend* backend = g_settings_backend_get_default();
  const std::string_view backendType = G_OBJECT_TYPE_NAME(backend);
  g_object_unref(backend);
  if (backendType == "GMemorySettingsBackend") {
    return {Outcome::kFailed, "no desktop settings store is installed (GIO keeps settings in memory only)"};
  }
  if (backendType == "DConfSettingsBackend") {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
      std::string reason = std::string("the desktop settings cannot be reached (") +
                           (error != nullptr ? error->message : "no session bus") + ")";
      g_clear_error(&error);
      return {Outcome::kFailed, reason};
    }
    g_object_unref(bus);
  }

  GError* error = nullptr;
  Owned<char, FreeString> uri{g_filename_to_uri(path.c_str(), nullptr, &error)};
  if (uri.p == nullptr) {
    std::string reason = std::string("the path cannot be made a URI (") + error->message + ")";
    g_clear_error(&error);
    return {Outcome::kFailed, reason};
  }

  Owned<GSettings, Unref> settings{g_settings_new_full(schema.p, nullptr, nullptr)};
  bool ok = true;
  for (const Key& key : keys) {
    if (!g_settings_schema_has_key(schema.p, key.name)) {
      if (key.optional) continue;
      return {Outcome::kUnavailable,
              std::string("the settings schema ") + schemaId + " has no key " + key.name};
    }
    const char* value = key.value == Value::kUri ? uri.p : path.c_str();
    ok = g_settings_set_string(settings.p, key.name, value) && ok;
  }
  g_settings_sync();
  if (!ok) return {Outcome::kFailed, std::string("the keys of ") + schemaId + " are not writable"};
  return {Outcome::kApplied, {}};
}

bool GnomeApplies(const Environment& env) {
  return HasDesktop(DesktopNames(env), kGnomeFamily);
}

Result GnomeApply(const std::string& path, const Environment&) {
  // GNOME 42 and later show picture-uri-dark in dark style; leaving it stale
  // would show the old picture there.
  return WriteKeys("org.gnome.desktop.background",
                   {{"picture-uri", Value::kUri, false}, {"picture-uri-dark", Value::kUri, true}},
                   path);
}

bool CinnamonApplies(const Environment& env) {
  return HasDesktop(DesktopNames(env), {"x-cinnamon", "cinnamon"});
}

Result CinnamonApply(const std::string& path, const Environment&) {
  return WriteKeys("org.cinnamon.desktop.background", {{"picture-uri", Value::kUri, false}}, path);
}

bool MateApplies(const Environment& env) { return HasDesktop(DesktopNames(env), {"mate"}); }

Result MateApply(const std::string& path, const Environment&) {
  return WriteKeys("org.mate.background", {{"picture-filename", Value::kPath, false}}, path);
}

}  // namespace

extern const Backend kGnomeBackend = {"gnome", GnomeApplies, GnomeApply};
extern const Backend kCinnamonBackend = {"cinnamon", CinnamonApplies, CinnamonApply};
extern const Backend kMateBackend = {"mate", MateApplies, MateApply};

}  // namespace platform::wallpaper
