#include <gio/gio.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/core/session_bus.h"
#include "platform/glib/bounded_calls.h"
#include "platform/privacy/askers.h"

namespace zuvo::platform {
namespace {

constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr int kCallTimeoutMs = 25000;

struct Wait {
  guint32 id = 0;  // ours, once Notify has answered; 0 until then
  // Signals may arrive before Notify's reply has told us our id: keep them until then.
  std::vector<std::pair<guint32, std::string>> actions;  // action "" = closed
  bool busLost = false;
  std::optional<PrivacyAnswer> answer;
};

void settle(Wait& w) {
  if (w.answer || w.id == 0) return;
  for (const auto& [id, action] : w.actions) {
    if (id != w.id) continue;
    if (action == "allow") w.answer = PrivacyAnswer::allow;
    else if (action == "deny") w.answer = PrivacyAnswer::deny;
    else if (action.empty()) w.answer = PrivacyAnswer::dismissed;
    if (w.answer) break;  // "default" (a click on the body) answers nothing
  }
  if (!w.answer && w.busLost) w.answer = PrivacyAnswer::dismissed;
}

void onSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
              GVariant* parameters, gpointer data) {
  auto& w = *static_cast<Wait*>(data);
  guint32 id = 0;
  if (g_strcmp0(signal, "ActionInvoked") == 0 &&
      g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    const gchar* action = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &action);
    w.actions.emplace_back(id, action ? action : "default");
  } else if (g_strcmp0(signal, "NotificationClosed") == 0 &&
             g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
    guint32 reason = 0;
    g_variant_get(parameters, "(uu)", &id, &reason);
    w.actions.emplace_back(id, "");
  }
  settle(w);
}

void onClosed(GDBusConnection*, gboolean, GError*, gpointer data) {
  auto& w = *static_cast<Wait*>(data);
  w.busLost = true;
  if (w.id == 0) w.id = G_MAXUINT32;
  settle(w);
}

bool showsActions(GDBusConnection* bus, bool* markup) {
  GVariant* reply =
      gio::callWithin(bus, kName, kPath, kName, "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
                      G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr);
  if (!reply) return false;
  bool actions = false;
  GVariantIter* iter;
  const gchar* cap;
  g_variant_get(reply, "(as)", &iter);
  while (g_variant_iter_next(iter, "&s", &cap)) {
    if (g_strcmp0(cap, "actions") == 0) actions = true;
    if (g_strcmp0(cap, "body-markup") == 0) *markup = true;
  }
  g_variant_iter_free(iter);
  g_variant_unref(reply);
  return actions;
}

}  // namespace

std::optional<PrivacyAnswer> askByNotification(const PrivacyQuestion& question) {
  // Looked up here, never by GLib: its lookup would fall back to spawning dbus-launch, which
  // can start a bus of its own, and asking must never do that.
  auto address = sessionBusAddress();
  if (!address) return std::nullopt;
  // A context of our own: whatever else the process runs, these signals come only to us.
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  std::optional<PrivacyAnswer> result;
  GDBusConnection* bus = gio::connectWithin(address->c_str(), kCallTimeoutMs);
  bool markup = false;
  if (bus && showsActions(bus, &markup)) {
    Wait w;
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    gulong closed = g_signal_connect(bus, "closed", G_CALLBACK(onClosed), &w);
    guint actions =
        g_dbus_connection_signal_subscribe(bus, nullptr, kName, "ActionInvoked", kPath, nullptr,
                                           G_DBUS_SIGNAL_FLAGS_NONE, onSignal, &w, nullptr);
    guint closes =
        g_dbus_connection_signal_subscribe(bus, nullptr, kName, "NotificationClosed", kPath, nullptr,
                                           G_DBUS_SIGNAL_FLAGS_NONE, onSignal, &w, nullptr);
    gchar* body =
        markup ? g_markup_escape_text(question.detail.c_str(), -1) : g_strdup(question.detail.c_str());
    const gchar* buttons[] = {"allow", "Allow", "deny", "Don't Allow", nullptr};
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    // Critical: servers keep such a notification until it is acted on.
    g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(2));
    GVariant* reply =
        gio::callWithin(bus, kName, kPath, kName, "Notify",
                        g_variant_new("(susss^asa{sv}i)", "Zuvo", 0u, "", question.summary.c_str(), body,
                                      buttons, &hints, 0),
                        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr);
    g_free(body);
    if (reply) {
      guint32 id = 0;
      g_variant_get(reply, "(u)", &id);
      g_variant_unref(reply);
      w.id = id ? id : G_MAXUINT32;
      settle(w);
      // The user takes as long as they take: no bound here.
      gio::iterateUntil(context, -1, [&w] { return w.answer.has_value(); });
      result = w.answer.value_or(PrivacyAnswer::dismissed);
    }
    g_dbus_connection_signal_unsubscribe(bus, actions);
    g_dbus_connection_signal_unsubscribe(bus, closes);
    g_signal_handler_disconnect(bus, closed);
  }
  if (bus) {
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
  }
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  return result;
}

}  // namespace zuvo::platform
