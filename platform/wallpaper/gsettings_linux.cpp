// Writes to GSettings schemas through GIO. A schema that is not installed
// means "not this desktop", and a store that would take a write and keep
// nothing is a failure, never a silent loss.

#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gio.h>
#include <gio/gsettingsbackend.h>

#include "platform/wallpaper/gsettings.h"
#include "platform/wallpaper/session_bus.h"

namespace platform::wallpaper::gsettings {
namespace {

template <typename T, void (*Free)(T*)>
struct Owned {
  T* p = nullptr;
  ~Owned() {
    if (p != nullptr) Free(p);
  }
};
void Unref(GSettings* s) { g_object_unref(s); }
void FreeString(char* s) { g_free(s); }

}  // namespace

// A schema that is not installed means "not this desktop": g_settings_new()
// would abort the process, so the schema and each key are looked up first.
Result WriteKeys(const char* schemaId, std::initializer_list<Key> keys, const std::string& path,
                 const Environment& env) {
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
    std::string reason;
    const dbus::Bus bus{dbus::OpenSessionBus(env, "the desktop settings", reason)};
    if (bus.connection == nullptr) return {Outcome::kFailed, reason};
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

}  // namespace platform::wallpaper::gsettings
