// What the settings modules share on top of GIO: D-Bus calls that never hang, GSettings keys
// looked up without the aborts GSettings gives for unknown schemas, and silence on stderr.
// Linked only into modules in lib/zuvo/, never into the executables.
#pragma once

#include <gio/gio.h>

#include "platform/core/result.h"

namespace zuvo::platform::gio {

// How long a connection or a call may take before the peer counts as absent: well inside a
// second, so that a request never waits long on a bus or a service that does not answer.
inline constexpr int timeoutMs = 300;

// Drops every GLib log message, so that nothing reaches standard error. Call before anything
// else of GLib; safe to call from several modules of one process.
void muteLogging();

// One method call on the system or the session bus, with `timeoutMs` for connecting and again
// for the answer. Returns the reply (owned by the caller), or an Error: ENOTCONN when there is
// no bus, ETIMEDOUT when the bus or the peer did not answer in time, and 0 with the D-Bus
// error's name as its words when the peer answered with an error. Never autolaunches a
// session bus and never has the bus start a service. Once a bus has failed to answer in time,
// every later call on it in this process fails at once.
Result<GVariant*> call(GBusType bus, const char* name, const char* path, const char* interface,
                       const char* method, GVariant* parameters, const GVariantType* replyType);

// Whether a call's error is the peer's own (a name outside the bus's
// org.freedesktop.DBus.Error family), not the bus's or ours.
bool isPeerError(const Error& error);

// The settings of `schema` when that schema is installed and has `key`; null otherwise.
GSettings* settingsWithKey(const char* schema, const char* key);

// Whether `value` is one of the values the schema allows for the string or enum `key`.
bool allows(GSettings* settings, const char* key, const char* value);

}  // namespace zuvo::platform::gio
