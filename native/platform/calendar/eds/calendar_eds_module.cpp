// The calendar store over Evolution Data Server: the module lib/zuvo/calendar_eds.so. It lists
// the calendars of EDS's source registry, asks the calendar factory for the occurrences of a
// window (EDS expands repeating events itself, in the process's zone) and adds and removes
// events through EDS's client library, so every other EDS client sees the change at once.
//
// Every wait is bounded. EDS's registry and calendar factory must answer on the user's session
// bus, or the store is not opened at all: a running service within kAnswerBound, one that the
// bus starts (D-Bus activation) within kStartBound more. Once they have answered, each later
// step (opening the calendars, a query, a save, a removal) gets kStepBound and is then
// cancelled.
#include <glib.h>
#include <libecal/libecal.h>
#include <libedataserver/libedataserver.h>

#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "common/utf8.h"
#include "platform/calendar/store.h"
#include "platform/core/module_loader.h"
#include "platform/core/session_bus.h"
#include "platform/glib/bounded_calls.h"
#include "platform/glib/normal_form.h"

namespace zuvo::platform {
namespace {

using gio::Deadline;
using std::chrono::milliseconds;
constexpr auto kAnswerBound = std::chrono::milliseconds(2000);
constexpr auto kStartBound = std::chrono::seconds(8);
constexpr auto kStepBound = std::chrono::seconds(30);
constexpr char kSep = '\x1f';
constexpr const char* kSourcesName = "org.gnome.evolution.dataserver.Sources5";
constexpr const char* kCalendarsName = "org.gnome.evolution.dataserver.Calendar8";

struct ErrorHolder {
  GError* error = nullptr;
  ~ErrorHolder() { g_clear_error(&error); }
  GError** out() {
    g_clear_error(&error);
    return &error;
  }
  bool cancelled() const { return error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED); }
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

GVariant* busCall(GDBusConnection* bus, const char* method, GVariant* args, const GVariantType* type,
                  milliseconds bound) {
  return gio::callWithin(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         method, args, type, G_DBUS_CALL_FLAGS_NONE, static_cast<int>(bound.count()),
                         nullptr, nullptr);
}

// Whether the service answers: at once when it runs, else once the bus has started it. A name
// whose owner does not answer costs kAnswerBound; a start that never finishes, kStartBound.
bool answers(GDBusConnection* bus, const char* name) {
  GVariant* owned =
      busCall(bus, "NameHasOwner", g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), kAnswerBound);
  if (!owned) return false;
  gboolean running = FALSE;
  g_variant_get(owned, "(b)", &running);
  g_variant_unref(owned);
  if (!running) {
    GVariant* started = busCall(bus, "StartServiceByName", g_variant_new("(su)", name, 0u),
                                G_VARIANT_TYPE("(u)"), kStartBound);
    if (!started) return false;  // not installed, or it did not start in time
    g_variant_unref(started);
  }
  GVariant* reply =
      gio::callWithin(bus, name, "/", "org.freedesktop.DBus.Peer", "Ping", nullptr, nullptr,
                      G_DBUS_CALL_FLAGS_NO_AUTO_START,
                      static_cast<int>(milliseconds(kAnswerBound).count()), nullptr, nullptr);
  if (!reply) return false;
  g_variant_unref(reply);
  return true;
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

class EdsStore final : public CalendarStore {
 public:
  EdsStore(ESourceRegistry* registry, std::string zoneName) : registry_(registry) {
    zone_ = zoneName.empty() ? nullptr : i_cal_timezone_get_builtin_timezone(zoneName.c_str());
    if (!zone_) zone_ = i_cal_timezone_get_utc_timezone();
  }

  ~EdsStore() override {
    for (auto& c : open_)
      if (c.client) g_object_unref(c.client);
    g_object_unref(registry_);
  }

  std::vector<Calendar> calendars() override {
    std::vector<Calendar> out;
    for (auto& c : opened()) out.push_back(c.calendar);
    return out;
  }

  std::optional<Calendar> defaultCalendarForNewEvents() override {
    ESource* source = e_source_registry_ref_default_calendar(registry_);
    if (!source) return std::nullopt;
    std::string uid = e_source_get_uid(source);
    g_object_unref(source);
    for (auto& c : opened())
      if (c.calendar.id == uid) return c.calendar;
    return std::nullopt;
  }

  std::vector<Event> events(Instant from, Instant to) override {
    std::vector<Event> found, out;
    Deadline deadline(kStepBound);
    // EDS's own time-range test can be off by the zone's offset for zoned events, so it is
    // asked for a day more on each side and the overlap is decided here, on exact instants
    // (also for a window that ends before it starts, which EDS would not take).
    constexpr Instant kMargin = 24 * 3600;
    auto askFrom = static_cast<time_t>(std::min(from, to) - kMargin);
    auto askTo = static_cast<time_t>(std::max(from, to) + kMargin);
    for (auto& c : opened()) {
      if (deadline.expired()) break;
      Collect collect{this, &c, &found};
      e_cal_client_generate_instances_sync(c.client, askFrom, askTo, deadline.cancellable(),
                                           &EdsStore::instance, &collect);
    }
    for (auto& e : found)
      // Overlapping the window; an event without length counts when it starts inside it.
      if (e.start == e.end ? (e.start >= from && e.start <= to) : (e.start < to && e.end > from))
        out.push_back(std::move(e));
    return out;
  }

  Result<std::string> save(const NewEventData& event) override {
    OpenCalendar* target = find(event.calendarId);
    if (!target) return Error{"That calendar no longer exists."};
    const std::string& title = target->calendar.title;
    if (!target->calendar.allowsContentModifications)
      return Error{"The calendar \xE2\x80\x9C" + title + "\xE2\x80\x9D is read-only."};
    if (event.end < event.start) return Error{"The start date must be before the end date."};

    ICalComponent* comp = newComponent(event);
    Deadline deadline(kStepBound);
    ErrorHolder e;
    gchar* uid = nullptr;
    if (!event.allDay && zone_ != i_cal_timezone_get_utc_timezone())
      e_cal_client_add_timezone_sync(target->client, zone_, deadline.cancellable(), nullptr);
    bool saved = e_cal_client_create_object_sync(target->client, comp, E_CAL_OPERATION_FLAG_NONE, &uid,
                                                 deadline.cancellable(), e.out());
    g_free(uid);
    g_object_unref(comp);
    if (saved) return title;
    if (deadline.expired() || e.cancelled())
      return Error{"The calendar \xE2\x80\x9C" + title + "\xE2\x80\x9D didn't answer in time."};
    return e.asError();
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
    if (!e_cal_client_remove_object_sync(c->client, uid.c_str(), rid.empty() ? nullptr : rid.c_str(),
                                         rid.empty() ? E_CAL_OBJ_MOD_ALL : E_CAL_OBJ_MOD_THIS,
                                         E_CAL_OPERATION_FLAG_NONE, deadline.cancellable(), e.out()))
      return e.asError();
    return {};
  }

  // The requests compare texts through the folder store; these serve this store on its own.
  bool sameText(const std::string& a, const std::string& b) override { return compare(a, b, false); }
  bool sameTextIgnoringCase(const std::string& a, const std::string& b) override {
    return compare(a, b, true);
  }

 private:
  struct Collect {
    EdsStore* store;
    OpenCalendar* calendar;
    std::vector<Event>* out;
  };

  static bool compare(const std::string& a, const std::string& b, bool fold) {
    auto norm = [fold](const std::string& s) { return normalisedText(s, fold).value_or(s); };
    return norm(a) == norm(b);
  }

  Instant instant(const ICalTime* t) const {
    ICalTimezone* own = i_cal_time_get_timezone(t);
    return static_cast<Instant>(
        i_cal_time_as_timet_with_zone(t, own && !i_cal_time_is_date(t) ? own : zone_));
  }

  static gboolean instance(ICalComponent* comp, ICalTime* start, ICalTime* end, gpointer data,
                           GCancellable*, GError**) {
    auto* collect = static_cast<Collect*>(data);
    EdsStore* self = collect->store;
    Event e;
    if (const char* s = i_cal_component_get_summary(comp)) e.title = validText(s);
    if (const char* l = i_cal_component_get_location(comp)) e.location = validText(l);
    e.allDay = i_cal_time_is_date(start);
    e.start = self->instant(start);
    if (e.allDay) {
      // Local days: from midnight of the first to the last second of the last (DTEND is
      // exclusive); an end on or before the start means one day.
      ICalTime* next = i_cal_time_clone(start);
      i_cal_time_adjust(next, 1, 0, 0, 0);
      Instant oneDay = self->instant(next);
      g_object_unref(next);
      Instant until = end ? self->instant(end) : oneDay;
      e.end = std::max(until, oneDay) - 1;
    } else {
      e.end = end ? self->instant(end) : e.start;
    }
    e.calendar = collect->calendar->calendar;
    const char* uid = i_cal_component_get_uid(comp);
    std::string rid;
    if (e_cal_util_component_is_instance(comp) || e_cal_util_component_has_recurrences(comp)) {
      gchar* r = e_cal_util_component_get_recurid_as_string(comp);
      if (r && *r) rid = r;
      g_free(r);
      if (rid.empty()) {
        gchar* s = i_cal_time_as_ical_string(start);
        rid = s ? s : "";
        g_free(s);
      }
    }
    e.item = collect->calendar->calendar.id + kSep + (uid ? uid : "") + kSep + rid;
    collect->out->push_back(std::move(e));
    return TRUE;
  }

  ICalComponent* newComponent(const NewEventData& event) const {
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

  OpenCalendar* find(const std::string& id) {
    for (auto& c : opened())
      if (c.calendar.id == id) return &c;
    return nullptr;
  }

  struct Pending {
    std::vector<OpenCalendar>* open;
    size_t index;
    int* left;
  };

  static void connected(GObject*, GAsyncResult* result, gpointer data) {
    auto* p = static_cast<Pending*>(data);
    EClient* client = e_cal_client_connect_finish(result, nullptr);
    if (client) (*p->open)[p->index].client = E_CAL_CLIENT(client);
    --*p->left;
    delete p;
  }

  // The enabled calendars, opened all at once; one that does not open in time is left out.
  std::vector<OpenCalendar>& opened() {
    if (openedYet_) return open_;
    openedYet_ = true;
    GList* sources = e_source_registry_list_enabled(registry_, E_SOURCE_EXTENSION_CALENDAR);
    std::vector<OpenCalendar> all;
    std::vector<ESource*> refs;
    for (GList* l = sources; l; l = l->next) {
      ESource* s = E_SOURCE(l->data);
      OpenCalendar c;
      c.calendar.id = e_source_get_uid(s);
      c.calendar.title = validText(e_source_get_display_name(s));
      all.push_back(std::move(c));
      refs.push_back(s);
    }
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    int left = static_cast<int>(all.size());
    {
      Deadline deadline(kStepBound);
      for (size_t i = 0; i < refs.size(); ++i)
        // (guint32)-1: do not wait for remote calendars to come online; they answer offline.
        e_cal_client_connect(refs[i], E_CAL_CLIENT_SOURCE_TYPE_EVENTS, static_cast<guint32>(-1),
                             deadline.cancellable(), &EdsStore::connected, new Pending{&all, i, &left});
      // Cancellation calls back at once; should a callback still not come, a second later
      // the wait ends anyway.
      gio::iterateUntil(context, static_cast<int>(milliseconds(kStepBound).count()) + 1000,
                        [&left] { return left == 0; });
    }
    g_main_context_pop_thread_default(context);
    // A callback still due runs only when this context is iterated: never, once it is kept.
    if (left > 0) return open_;
    g_main_context_unref(context);
    g_list_free_full(sources, g_object_unref);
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

  ESourceRegistry* registry_;
  ICalTimezone* zone_;
  bool openedYet_ = false;
  std::vector<OpenCalendar> open_;
};

CalendarStore* openStore(const std::string& zoneName) {
  if (!sessionBusKnown()) return nullptr;
  ESourceRegistry* registry = nullptr;
  {
    GDBusConnection* bus;
    {
      Deadline deadline(kAnswerBound);
      ErrorHolder e;
      bus = g_bus_get_sync(G_BUS_TYPE_SESSION, deadline.cancellable(), e.out());
    }
    if (!bus) return nullptr;
    // Both services must answer (started by the bus if need be) before anything waits on them;
    // their answers are dispatched on a context of our own.
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    bool alive = answers(bus, kSourcesName) && answers(bus, kCalendarsName);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    g_object_unref(bus);
    if (!alive) return nullptr;
  }
  {
    Deadline deadline(kStepBound);
    ErrorHolder e;
    registry = e_source_registry_new_sync(deadline.cancellable(), e.out());
  }
  if (!registry) return nullptr;
  return new EdsStore(registry, zoneName);
}

}  // namespace
}  // namespace zuvo::platform

ZUVO_MODULE_ENTRY(zuvo::platform::kCalendarEdsModule, zuvoCalendarEdsBackend) {
  static const zuvo::platform::CalendarBackend backend{zuvo::platform::openStore, nullptr};
  return &backend;
}
