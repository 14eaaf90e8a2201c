#pragma once
// For the desktop backends reached over the session bus (Plasma, XFCE, and
// the GSettings check that dconf can reach it): finding and opening the bus
// of an environment, one blocking call, and owners for what those hand
// back. Only the backends include this.
//
// The GLib types appear by name only, declared as GLib itself declares
// them, so that this header pulls in no GLib header.

#include <string>
#include <string_view>

#include "platform/wallpaper/environment.h"

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GVariant GVariant;
typedef struct _GError GError;

namespace platform::wallpaper::dbus {

// The session bus of `env`: its address, or the per-user socket that
// systemd-style sessions provide without naming it. Null where there is none
// or it does not answer, and `reason` says so, naming the bus's user as
// `desktop` ("Plasma cannot be reached: ...").
GDBusConnection* OpenSessionBus(const Environment& env, std::string_view desktop, std::string& reason);

// Closes and releases the connection when it goes.
struct Bus {
  explicit Bus(GDBusConnection* opened) : connection(opened) {}
  Bus(const Bus&) = delete;
  Bus& operator=(const Bus&) = delete;
  ~Bus();
  GDBusConnection* connection;
};

// The answer of a call: a value, or an error; released when it goes.
struct Reply {
  GVariant* value = nullptr;
  GError* error = nullptr;
  Reply() = default;
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  ~Reply();
  // Whether the error is the bus's own error `code`, a GDBusError.
  bool Is(int code) const;
  // Whether the error is the remote error named `name`.
  bool IsRemote(std::string_view name) const;
};

// One object of a service on the bus.
struct Service {
  const char* name;
  const char* object;
  const char* interface;
  bool startOnDemand;  // whether the bus may start the service for a call
};

// Calls `method` with `args` (a floating GVariant, which the call consumes)
// and waits up to ten seconds. `replyType` is the expected type of the
// answer, as a GVariant type string, or null for any.
void Call(GDBusConnection* bus, const Service& service, const char* method, GVariant* args,
          const char* replyType, Reply& reply);

// Whether `name` has an owner on the bus; false also where the bus does not
// say.
bool NameHasOwner(GDBusConnection* bus, const char* name);

}  // namespace platform::wallpaper::dbus
