/*
 * Wraps GIO for D-Bus calls with a time bound and for GSettings lookups that check schema and key
 * first. call keeps one Bus record per bus type in function statics. The first call connects, and
 * that attempt is never repeated, whether it worked or not. A timeout while connecting or awaiting
 * an answer marks the bus stuck, and every later call on it then fails at once with ENOTCONN. Each
 * call pushes a private main context as the thread default while it runs.
 */
#include "platform/glib/gio_calls.h"

#include <cerrno>
#include <string_view>

#include "platform/core/session_bus.h"
#include "platform/glib/bounded_calls.h"

namespace zuvo::platform::gio {
namespace {

struct Bus {
  GDBusConnection* connection = nullptr;
  bool tried = false;  // connecting is tried once per process
  bool stuck = false;  // a call went unanswered: give up on this bus
};

// Only G_BUS_TYPE_SYSTEM has its own record; every other type, G_BUS_TYPE_STARTER included, shares
// the session one.
Bus& busFor(GBusType type) {
  static Bus system, session;
  return type == G_BUS_TYPE_SYSTEM ? system : session;
}

// All asynchronous work of these calls is dispatched here, on the calling thread.
GMainContext* context() {
  static GMainContext* c = g_main_context_new();
  return c;
}

GDBusConnection* connect(GBusType type) {
  Bus& bus = busFor(type);
  // A failed first attempt leaves connection null, so that bus is never tried again in this
  // process.
  if (bus.tried) return bus.connection;
  bus.tried = true;
  // The session bus as the desktop names it: never "autolaunch:", which would start a bus of
  // our own; no session bus means no desktop to ask.
  gchar* address = nullptr;
  if (type == G_BUS_TYPE_SESSION) {
    if (auto session = sessionBusAddress()) address = g_strdup(session->c_str());
  } else {
    address = g_dbus_address_get_for_bus_sync(type, nullptr, nullptr);
  }
  // With no address the bus stays marked as tried with no connection, so every later call returns
  // ENOTCONN.
  if (!address) return nullptr;
  bool timedOut = false;
  bus.connection = connectWithin(address, timeoutMs, &timedOut);
  g_free(address);
  if (timedOut) bus.stuck = true;
  return bus.connection;
}

}  // namespace

void muteLogging() {
  // The writer can be set once per process only; a quark is the process-wide flag.
  static const char marker[] = "zuvo-glib-log-muted";
  if (g_quark_try_string(marker)) return;
  g_quark_from_static_string(marker);
  g_log_set_writer_func(
      [](GLogLevelFlags, const GLogField*, gsize, gpointer) { return G_LOG_WRITER_HANDLED; }, nullptr,
      nullptr);
}

Result<GVariant*> call(GBusType type, const char* name, const char* path, const char* interface,
                       const char* method, GVariant* parameters, const GVariantType* replyType) {
  // Sinking takes hold of a floating parameters value, so it lives through the call and is
  // released at the end whoever built it.
  if (parameters) g_variant_ref_sink(parameters);
  // Pushed before connect, so connection setup and the call both dispatch on this context; it is
  // popped on every path below.
  g_main_context_push_thread_default(context());
  Bus& bus = busFor(type);
  GDBusConnection* connection = bus.stuck ? nullptr : connect(type);
  Result<GVariant*> answer = Error{"no bus", ENOTCONN};
  if (connection) {
    GError* failure = nullptr;
    GVariant* reply = callWithin(connection, name, path, interface, method, parameters, replyType,
                                 G_DBUS_CALL_FLAGS_NO_AUTO_START, timeoutMs, nullptr, &failure);
    if (reply) {
      answer = reply;
    } else if (g_error_matches(failure, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) {
      bus.stuck = true;
      answer = Error{"no answer", ETIMEDOUT};
    } else {
      gchar* remote = g_dbus_error_get_remote_error(failure);
      // Code 0 marks an error answered over the bus, e.g.
      // org.freedesktop.DBus.Error.ServiceUnknown, which isPeerError tells apart by its name.
      answer = Error{remote ? remote : failure->message, 0};
      g_free(remote);
    }
    if (failure) g_error_free(failure);
  }
  g_main_context_pop_thread_default(context());
  if (parameters) g_variant_unref(parameters);
  return answer;
}

bool isPeerError(const Error& error) {
  // ENOTCONN and ETIMEDOUT are nonzero, so they never count as the peer's; with code 0, only names
  // outside the bus's own error family do.
  return error.code == 0 && !std::string_view(error.words).starts_with("org.freedesktop.DBus.Error.");
}

GSettings* settingsWithKey(const char* schemaId, const char* key) {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (!source) return nullptr;
  // A missing schema returns null here, instead of g_settings_new aborting on an unknown id.
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, schemaId, TRUE);
  if (!schema) return nullptr;
  GSettings* settings = nullptr;
  // Built from the schema already found, so no second lookup by id takes place.
  if (g_settings_schema_has_key(schema, key)) settings = g_settings_new_full(schema, nullptr, nullptr);
  g_settings_schema_unref(schema);
  return settings;
}

bool allows(GSettings* settings, const char* key, const char* value) {
  GSettingsSchema* schema = nullptr;
  // The property getter hands back a new reference, released at the end.
  g_object_get(settings, "settings-schema", &schema, nullptr);
  // The key must exist in the schema, as settingsWithKey ensures.
  GSettingsSchemaKey* schemaKey = g_settings_schema_get_key(schema, key);
  bool ok = false;
  // Enum keys have string type too, so they pass here and the range check tests the value against
  // their choices.
  if (g_variant_type_equal(g_settings_schema_key_get_value_type(schemaKey), G_VARIANT_TYPE_STRING)) {
    GVariant* candidate = g_variant_ref_sink(g_variant_new_string(value));
    ok = g_settings_schema_key_range_check(schemaKey, candidate);
    g_variant_unref(candidate);
  }
  g_settings_schema_key_unref(schemaKey);
  g_settings_schema_unref(schema);
  return ok;
}

}  // namespace zuvo::platform::gio
