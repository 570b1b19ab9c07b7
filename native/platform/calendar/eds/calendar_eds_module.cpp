// The calendar store over Evolution Data Server: the module lib/zuvo/calendar_eds.so. It lists
// the calendars of EDS's source registry, reads their events through EDS's client library and
// expands them with the folder store's own expansion (so both stores answer alike), and adds
// and removes events through EDS, so every other EDS client sees the change at once.
//
// Every wait is bounded, and every call into libecal is asynchronous with a deadline. A store
// that is absent (no session bus, EDS not installed on it) is simply not there: openStore gives
// null. A store that is there but does not answer in its bound is not an empty store: failure()
// says so, and the request fails with it rather than answer without the user's calendars.
#include <glib.h>
#include <libecal/libecal.h>
#include <libedataserver/libedataserver.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>

#include "common/utf8.h"
#include "platform/calendar/eds/eds_local_file.h"
#include "platform/calendar/eds/eds_occurrences.h"
#include "platform/calendar/files/expand.h"
#include "platform/calendar/store.h"
#include "platform/core/module_loader.h"
#include "platform/core/session_bus.h"
#include "platform/glib/bounded_calls.h"
#include "platform/glib/gio_calls.h"
#include "platform/glib/normal_form.h"

namespace zuvo::platform {
namespace {

using gio::Deadline;
using std::chrono::milliseconds;
constexpr milliseconds kAnswerBound{2000};
constexpr milliseconds kStartBound{8000};
constexpr milliseconds kStepBound{30000};
constexpr milliseconds kWriteBound{5000};
constexpr char kSep = '\x1f';
constexpr const char* kSourcesName = "org.gnome.evolution.dataserver.Sources5";
constexpr const char* kCalendarsName = "org.gnome.evolution.dataserver.Calendar8";
constexpr const char* kNoAnswer = "The calendar service didn't answer.";

struct ErrorHolder {
  GError* error = nullptr;
  ~ErrorHolder() { g_clear_error(&error); }
  GError** out() {
    g_clear_error(&error);
    return &error;
  }
  bool cancelled() const { return error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED); }
  // The peer went away or never answered: nothing is known of what it did.
  bool unanswered() const {
    return error && (cancelled() || g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ||
                     g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CLOSED) ||
                     g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY) ||
                     g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_DISCONNECTED) ||
                     g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
                     g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER));
  }
  // The failure GLib reported, as an Error: its message, without a D-Bus error name.
  Error asError() const { return Error{message()}; }
  std::string message() const {
    if (!error) return "unknown error";
    GError* copy = g_error_copy(error);
    g_dbus_error_strip_remote_error(copy);
    std::string out = copy->message;
    g_error_free(copy);
    return out;
  }
};

std::string validText(const char* s) { return s ? utf8Text(s) : ""; }

// The session bus the user's desktop runs, when there is one: never a bus of our own.
// GLib would try to start one (X11 autolaunch) when it finds no address, so an address is
// always settled here first.
bool sessionBusKnown() {
  auto address = sessionBusAddress();
  if (!address) return false;
  setenv("DBUS_SESSION_BUS_ADDRESS", address->c_str(), 1);
  return true;
}

enum class Presence { absent, silent, answers };

// Whether the service answers: at once when it runs, else once the bus has started it. A name
// that the bus cannot start (not installed) is absent; one whose owner or start does not answer
// in its bound is silent.
Presence presence(GDBusConnection* bus, const char* name) {
  auto busCall = [bus](const char* method, GVariant* args, const GVariantType* type, milliseconds bound,
                       bool* timedOut) {
    ErrorHolder e;
    GVariant* reply = gio::callWithin(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                      "org.freedesktop.DBus", method, args, type, G_DBUS_CALL_FLAGS_NONE,
                                      static_cast<int>(bound.count()), nullptr, e.out());
    *timedOut = !reply && (g_error_matches(e.error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ||
                           g_error_matches(e.error, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT) ||
                           g_error_matches(e.error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY) ||
                           g_error_matches(e.error, G_DBUS_ERROR, G_DBUS_ERROR_TIMED_OUT));
    return reply;
  };
  bool timedOut = false;
  GVariant* owned = busCall("NameHasOwner", g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"),
                            kAnswerBound, &timedOut);
  if (!owned) return timedOut ? Presence::silent : Presence::absent;
  gboolean running = FALSE;
  g_variant_get(owned, "(b)", &running);
  g_variant_unref(owned);
  if (!running) {
    GVariant* started = busCall("StartServiceByName", g_variant_new("(su)", name, 0u),
                                G_VARIANT_TYPE("(u)"), kStartBound, &timedOut);
    if (!started) return timedOut ? Presence::silent : Presence::absent;
    g_variant_unref(started);
  }
  GVariant* reply = gio::callWithin(bus, name, "/", "org.freedesktop.DBus.Peer", "Ping", nullptr,
                                    nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                    static_cast<int>(kAnswerBound.count()), nullptr, nullptr);
  if (!reply) return Presence::silent;
  g_variant_unref(reply);
  return Presence::answers;
}

struct OpenCalendar {
  Calendar calendar;  // id = the source's UID
  ECalClient* client = nullptr;
};

std::string sortKey(const std::string& title) {
  gchar* folded = g_utf8_casefold(title.c_str(), -1);
  gchar* key = g_utf8_collate_key(folded, -1);
  std::string out = key;
  g_free(key);
  g_free(folded);
  return out;
}

// Adds the TZIDs a component's times name to `out`. (A sorted vector rather than a std::set:
// the set's tree functions would be exported from the module, as std's templates keep default
// visibility.)
void addTzidsIn(const std::string& text, std::vector<std::string>& out) {
  for (size_t at = text.find("TZID="); at != std::string::npos; at = text.find("TZID=", at + 1)) {
    size_t begin = at + 5, end;
    if (begin < text.size() && text[begin] == '"') end = text.find('"', ++begin);
    else end = text.find_first_of(":;\r\n", begin);
    if (end != std::string::npos && end > begin) out.push_back(text.substr(begin, end - begin));
  }
}

class EdsStore final : public CalendarStore {
 public:
  // A null registry: EDS is there but did not answer.
  EdsStore(ESourceRegistry* registry, std::string zoneName)
      : registry_(registry), context_(g_main_context_new()) {
    zone_ = zoneName.empty() ? nullptr : i_cal_timezone_get_builtin_timezone(zoneName.c_str());
    if (!zone_) zone_ = i_cal_timezone_get_utc_timezone();
    if (!registry_) failure_ = kNoAnswer;
  }

  // Clients and the context stay: a call abandoned at its deadline may still refer to them.
  ~EdsStore() override = default;

  std::optional<std::string> failure() override { return failure_; }

  std::vector<Calendar> calendars() override {
    std::vector<Calendar> out;
    for (auto& c : opened()) out.push_back(c.calendar);
    return out;
  }

  std::optional<Calendar> defaultCalendarForNewEvents() override {
    if (!registry_) return std::nullopt;
    ESource* source = e_source_registry_ref_default_calendar(registry_);
    if (!source) return std::nullopt;
    std::string uid = e_source_get_uid(source);
    g_object_unref(source);
    for (auto& c : opened())
      if (c.calendar.id == uid) return c.calendar;
    return std::nullopt;
  }

  std::vector<Event> events(Instant from, Instant to) override {
    std::vector<Event> out;
    startExpansionBudget();
    Deadline deadline(kStepBound);
    for (auto& c : opened()) {
      if (failure_) break;
      // Every object, not EDS's own time-range search: that search expands each series in the
      // backend, with no bound (a series every second takes minutes), and takes no window
      // before 1970. The folder store's expansion has a bound of its own.
      GAsyncResult* result =
          await(deadline, [&](GCancellable* cancel, GAsyncReadyCallback ready, gpointer p) {
            e_cal_client_get_object_list(c.client, "#t", cancel, ready, p);
          });
      if (!result) break;
      GSList* comps = nullptr;
      ErrorHolder e;
      bool ok = e_cal_client_get_object_list_finish(c.client, result, &comps, e.out());
      g_object_unref(result);
      if (!ok) {
        if (e.unanswered()) failure_ = kNoAnswer;
        break;
      }
      std::map<std::string, EdsObject> objects;
      std::vector<std::string> tzids;
      for (GSList* l = comps; l; l = l->next) {
        auto* comp = static_cast<ICalComponent*>(l->data);
        if (i_cal_component_isa(comp) != I_CAL_VEVENT_COMPONENT) continue;
        const char* uid = i_cal_component_get_uid(comp);
        gchar* text = i_cal_component_as_ical_string(comp);
        std::string s = text ? text : "";
        g_free(text);
        addTzidsIn(s, tzids);
        EdsObject& object = objects[uid ? uid : ""];
        object.events.push_back(std::move(s));
      }
      g_slist_free_full(comps, g_object_unref);
      std::sort(tzids.begin(), tzids.end());
      tzids.erase(std::unique(tzids.begin(), tzids.end()), tzids.end());
      std::vector<std::string> zones = zonesOf(c, tzids, deadline);
      for (auto& [uid, object] : objects) {
        object.zones = zones;
        expandEdsObject(object, from, to, [&](EdsOccurrence&& o) {
          Event e;
          e.title = std::move(o.title);
          e.location = std::move(o.location);
          e.start = o.start;
          e.end = o.end;
          e.allDay = o.allDay;
          e.calendar = c.calendar;
          e.item = c.calendar.id + kSep + o.uid + kSep + o.rid;
          out.push_back(std::move(e));
        });
      }
    }
    return out;
  }

  Result<std::string> save(const NewEventData& event) override {
    OpenCalendar* target = find(event.calendarId);
    if (!target) return Error{failure_ ? *failure_ : "That calendar no longer exists."};
    const std::string& title = target->calendar.title;
    if (!target->calendar.allowsContentModifications)
      return Error{"The calendar \xE2\x80\x9C" + title + "\xE2\x80\x9D is read-only."};
    if (event.end < event.start) return Error{"The start date must be before the end date."};

    ICalComponent* comp = newComponent(event);
    std::string uid = i_cal_component_get_uid(comp);
    Deadline deadline(kStepBound);
    ECalClient* client = target->client;
    if (!event.allDay && zone_ != i_cal_timezone_get_utc_timezone()) {
      GAsyncResult* added =
          await(deadline, [&](GCancellable* cancel, GAsyncReadyCallback ready, gpointer p) {
            e_cal_client_add_timezone(client, zone_, cancel, ready, p);
          });
      if (added) {
        e_cal_client_add_timezone_finish(client, added, nullptr);
        g_object_unref(added);
      }
    }
    ErrorHolder e;
    bool saved = false;
    if (!failure_) {
      GAsyncResult* result =
          await(deadline, [&](GCancellable* cancel, GAsyncReadyCallback ready, gpointer p) {
            e_cal_client_create_object(client, comp, E_CAL_OPERATION_FLAG_NONE, cancel, ready, p);
          });
      if (result) {
        gchar* out = nullptr;
        saved = e_cal_client_create_object_finish(client, result, &out, e.out());
        g_free(out);
        g_object_unref(result);
      }
    }
    g_object_unref(comp);
    if (!saved && (failure_ || e.unanswered())) {
      // The factory may have stored it before it went away: what is there decides.
      auto there = stored(target->calendar.id, uid);
      if (!there || !*there)
        return Error{"The calendar \xE2\x80\x9C" + title + "\xE2\x80\x9D didn't answer in time."};
      failure_.reset();
      saved = true;
    }
    if (!saved) return e.asError();
    if (written(target->calendar.id, uid)) return title;
    // Held in the factory's memory only, where a retry would find it beside the new copy: taken
    // back, so that the refusal is true.
    GAsyncResult* removed =
        await(deadline, [&](GCancellable* cancel, GAsyncReadyCallback ready, gpointer p) {
          e_cal_client_remove_object(client, uid.c_str(), nullptr, E_CAL_OBJ_MOD_ALL,
                                     E_CAL_OPERATION_FLAG_NONE, cancel, ready, p);
        });
    if (removed) {
      e_cal_client_remove_object_finish(client, removed, nullptr);
      g_object_unref(removed);
    }
    return Error{"The calendar \xE2\x80\x9C" + title + "\xE2\x80\x9D didn't save the event."};
  }

  Status remove(const Event& event) override {
    auto sep1 = event.item.find(kSep);
    auto sep2 = sep1 == std::string::npos ? sep1 : event.item.find(kSep, sep1 + 1);
    if (sep2 == std::string::npos) return Error{"the event reference is damaged"};
    OpenCalendar* c = find(event.item.substr(0, sep1));
    if (!c) return Error{"the event's calendar is gone"};
    if (!c->calendar.allowsContentModifications) return Error{"the event's calendar is read-only"};
    std::string uid = event.item.substr(sep1 + 1, sep2 - sep1 - 1);
    std::string rid = event.item.substr(sep2 + 1);
    Deadline deadline(kStepBound);
    ErrorHolder e;
    ECalClient* client = c->client;
    GAsyncResult* result =
        await(deadline, [&](GCancellable* cancel, GAsyncReadyCallback ready, gpointer p) {
          e_cal_client_remove_object(client, uid.c_str(), rid.empty() ? nullptr : rid.c_str(),
                                     rid.empty() ? E_CAL_OBJ_MOD_ALL : E_CAL_OBJ_MOD_THIS,
                                     E_CAL_OPERATION_FLAG_NONE, cancel, ready, p);
        });
    if (!result) return Error{kNoAnswer};
    bool removed = e_cal_client_remove_object_finish(client, result, e.out());
    g_object_unref(result);
    if (!removed) {
      if (e.unanswered()) failure_ = kNoAnswer;
      return e.asError();
    }
    return {};
  }

  // The requests compare texts through the folder store; these serve this store on its own.
  bool sameText(const std::string& a, const std::string& b) override { return compare(a, b, false); }
  bool sameTextIgnoringCase(const std::string& a, const std::string& b) override {
    return compare(a, b, true);
  }

 private:
  using Starter = std::function<void(GCancellable*, GAsyncReadyCallback, gpointer)>;

  // Runs one asynchronous libecal call on the store's context until it calls back. Null when
  // the deadline passed first, and a second more (cancelled calls call back at once): the
  // call is then abandoned and the store counts as not answering.
  GAsyncResult* await(Deadline& deadline, const Starter& start) {
    auto* pending = new gio::Pending;
    g_main_context_push_thread_default(context_);
    start(deadline.cancellable(), &gio::Pending::ready, pending);
    gio::iterateUntil(context_, deadline.remainingMs() + 1000, [pending] { return pending->done; });
    g_main_context_pop_thread_default(context_);
    if (!pending->done) {
      failure_ = kNoAnswer;
      return nullptr;
    }
    GAsyncResult* result = pending->result;
    pending->result = nullptr;
    delete pending;
    if (deadline.expired()) failure_ = kNoAnswer;
    return result;
  }

  // Whether the calendar holds an event with `uid`, asked anew; nothing when that can't be known.
  std::optional<bool> stored(const std::string& calendarId, const std::string& uid);

  // Whether a saved event has reached the calendar's file (eds_local_file.h), waiting a little
  // for the factory's next idle moment; at once for a calendar that is not a local file.
  bool written(const std::string& calendarId, const std::string& uid) {
    ESource* source = e_source_registry_ref_source(registry_, calendarId.c_str());
    if (!source) return true;
    std::optional<std::string> file = localCalendarFile(registry_, source);
    g_object_unref(source);
    if (!file) return true;
    auto until = std::chrono::steady_clock::now() + kWriteBound;
    for (;;) {
      if (fileHoldsUid(*file, uid)) return true;
      if (std::chrono::steady_clock::now() >= until) return false;
      g_usleep(10000);
    }
  }

  // The VTIMEZONEs of the calendar for `tzids`, as text; a TZID it does not know is left to
  // the zone database.
  std::vector<std::string> zonesOf(OpenCalendar& c, const std::vector<std::string>& tzids,
                                   Deadline& deadline) {
    std::vector<std::string> out;
    for (const std::string& tzid : tzids) {
      GAsyncResult* result =
          await(deadline, [&](GCancellable* cancel, GAsyncReadyCallback ready, gpointer p) {
            e_cal_client_get_timezone(c.client, tzid.c_str(), cancel, ready, p);
          });
      if (!result) break;
      ICalTimezone* zone = nullptr;
      if (e_cal_client_get_timezone_finish(c.client, result, &zone, nullptr) && zone) {
        if (ICalComponent* vtimezone = i_cal_timezone_get_component(zone)) {
          gchar* text = i_cal_component_as_ical_string(vtimezone);
          if (text) out.emplace_back(text);
          g_free(text);
          g_object_unref(vtimezone);
        }
      }
      g_object_unref(result);
    }
    return out;
  }

  static bool compare(const std::string& a, const std::string& b, bool fold) {
    auto norm = [fold](const std::string& s) { return normalisedText(s, fold).value_or(s); };
    return norm(a) == norm(b);
  }

  ICalComponent* newComponent(const NewEventData& event) const;

  OpenCalendar* find(const std::string& id) {
    for (auto& c : opened())
      if (c.calendar.id == id) return &c;
    return nullptr;
  }

  std::vector<OpenCalendar>& opened();

  ESourceRegistry* registry_;
  GMainContext* context_;
  ICalTimezone* zone_;
  bool openedYet_ = false;
  std::vector<OpenCalendar> open_;
  std::optional<std::string> failure_;
};

ICalComponent* EdsStore::newComponent(const NewEventData& event) const {
  ICalComponent* comp = i_cal_component_new_vevent();
  gchar* uid = e_util_generate_uid();
  i_cal_component_set_uid(comp, uid);
  g_free(uid);
  ICalTime* now = i_cal_time_new_current_with_zone(i_cal_timezone_get_utc_timezone());
  i_cal_component_set_dtstamp(comp, now);
  g_object_unref(now);
  i_cal_component_set_summary(comp, event.title.c_str());
  ICalTime* start =
      i_cal_time_new_from_timet_with_zone(static_cast<time_t>(event.start), event.allDay, zone_);
  ICalTime* end;
  if (event.allDay) {
    end = i_cal_time_new_from_timet_with_zone(static_cast<time_t>(event.end), TRUE, zone_);
    i_cal_time_adjust(end, 1, 0, 0, 0);  // the day after the last
  } else {
    end = i_cal_time_new_from_timet_with_zone(static_cast<time_t>(event.end), FALSE, zone_);
    // The wall-clock times above are in the zone, but not yet marked with it (TZID).
    i_cal_time_set_timezone(start, zone_);
    i_cal_time_set_timezone(end, zone_);
  }
  i_cal_component_set_dtstart(comp, start);
  i_cal_component_set_dtend(comp, end);
  g_object_unref(start);
  g_object_unref(end);
  if (event.location) i_cal_component_set_location(comp, event.location->c_str());
  return comp;
}

// The enabled calendars, opened all at once. One whose backend refuses to open (a subscribed
// calendar whose address is gone) is left out, as if disabled; one that has not opened when the
// time is up makes the store one that did not answer: its events, or the default calendar,
// may be the ones the request is about.
std::vector<OpenCalendar>& EdsStore::opened() {
  if (openedYet_ || !registry_) return open_;
  openedYet_ = true;
  GList* sources = e_source_registry_list_enabled(registry_, E_SOURCE_EXTENSION_CALENDAR);
  std::vector<OpenCalendar> all;
  std::vector<gio::Pending*> pending;
  g_main_context_push_thread_default(context_);
  Deadline deadline(kStepBound);
  for (GList* l = sources; l; l = l->next) {
    ESource* s = E_SOURCE(l->data);
    OpenCalendar c;
    c.calendar.id = e_source_get_uid(s);
    c.calendar.title = validText(e_source_get_display_name(s));
    all.push_back(std::move(c));
    pending.push_back(new gio::Pending);
    // (guint32)-1: do not wait for remote calendars to come online; they answer offline.
    e_cal_client_connect(s, E_CAL_CLIENT_SOURCE_TYPE_EVENTS, static_cast<guint32>(-1),
                         deadline.cancellable(), &gio::Pending::ready, pending.back());
  }
  auto allDone = [&pending] {
    return std::all_of(pending.begin(), pending.end(), [](gio::Pending* p) { return p->done; });
  };
  gio::iterateUntil(context_, deadline.remainingMs() + 1000, allDone);
  g_main_context_pop_thread_default(context_);
  bool late = deadline.expired() || !allDone();
  for (size_t i = 0; i < all.size(); ++i) {
    if (!pending[i]->done) continue;  // abandoned: its callback may still come
    ErrorHolder e;
    EClient* client = e_cal_client_connect_finish(pending[i]->result, e.out());
    if (e.unanswered()) late = true;
    if (client) all[i].client = E_CAL_CLIENT(client);
    delete pending[i];
  }
  g_list_free_full(sources, g_object_unref);
  if (late) {
    failure_ = kNoAnswer;
    return open_;
  }
  for (auto& c : all) {
    if (!c.client) continue;
    c.calendar.allowsContentModifications = !e_client_is_readonly(E_CLIENT(c.client));
    e_cal_client_set_default_timezone(c.client, zone_);
    open_.push_back(std::move(c));
  }
  // One stable order: by title as people read it, then by UID.
  std::stable_sort(open_.begin(), open_.end(), [](const OpenCalendar& a, const OpenCalendar& b) {
    std::string ka = sortKey(a.calendar.title), kb = sortKey(b.calendar.title);
    return ka != kb ? ka < kb : a.calendar.id < b.calendar.id;
  });
  return open_;
}

std::optional<bool> EdsStore::stored(const std::string& calendarId, const std::string& uid) {
  ESource* source = e_source_registry_ref_source(registry_, calendarId.c_str());
  if (!source) return std::nullopt;
  Deadline deadline(kStepBound);
  // A client of its own: the one that saw the factory go away may stay broken.
  GAsyncResult* connected =
      await(deadline, [&](GCancellable* cancel, GAsyncReadyCallback ready, gpointer p) {
        e_cal_client_connect(source, E_CAL_CLIENT_SOURCE_TYPE_EVENTS, static_cast<guint32>(-1), cancel,
                             ready, p);
      });
  g_object_unref(source);
  if (!connected) return std::nullopt;
  EClient* client = e_cal_client_connect_finish(connected, nullptr);
  g_object_unref(connected);
  if (!client) return std::nullopt;
  std::optional<bool> there;
  GAsyncResult* result =
      await(deadline, [&](GCancellable* cancel, GAsyncReadyCallback ready, gpointer p) {
        e_cal_client_get_object(E_CAL_CLIENT(client), uid.c_str(), nullptr, cancel, ready, p);
      });
  if (result) {
    ICalComponent* comp = nullptr;
    ErrorHolder e;
    if (e_cal_client_get_object_finish(E_CAL_CLIENT(client), result, &comp, e.out())) there = true;
    else if (g_error_matches(e.error, E_CAL_CLIENT_ERROR, E_CAL_CLIENT_ERROR_OBJECT_NOT_FOUND))
      there = false;
    if (comp) g_object_unref(comp);
    g_object_unref(result);
  }
  return there;
}

CalendarStore* openStore(const std::string& zoneName) {
  if (!sessionBusKnown()) return nullptr;
  // libecal and libedataserver report through GLib's log: nothing of theirs reaches stderr.
  gio::muteLogging();
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  Presence state = Presence::absent;
  GDBusConnection* bus;
  {
    Deadline deadline(kAnswerBound);
    bus = g_bus_get_sync(G_BUS_TYPE_SESSION, deadline.cancellable(), nullptr);
  }
  if (bus) {
    // Both services must answer (started by the bus if need be) before anything waits on them.
    state = presence(bus, kSourcesName);
    if (state == Presence::answers) state = presence(bus, kCalendarsName);
    g_object_unref(bus);
  }
  ESourceRegistry* registry = nullptr;
  if (state == Presence::answers) {
    auto* pending = new gio::Pending;
    Deadline deadline(kStepBound);
    e_source_registry_new(deadline.cancellable(), &gio::Pending::ready, pending);
    gio::iterateUntil(context, deadline.remainingMs() + 1000, [pending] { return pending->done; });
    if (pending->done) {
      registry = e_source_registry_new_finish(pending->result, nullptr);
      delete pending;
    }
  }
  g_main_context_pop_thread_default(context);
  if (state == Presence::absent) return nullptr;
  return new EdsStore(registry, zoneName);
}

}  // namespace
}  // namespace zuvo::platform

ZUVO_MODULE_ENTRY(zuvo::platform::kCalendarEdsModule, zuvoCalendarEdsBackend) {
  static const zuvo::platform::CalendarBackend backend{zuvo::platform::openStore, nullptr};
  return &backend;
}
