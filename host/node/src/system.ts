// One function per request of zuvo-system. Each runs the helper once with an argument vector
// and resolves with the object of its one line.
import { HelperOptions, runSystem } from "./helpers";
import { asLocalText, LocalText } from "./local-text";
import { lineShapes, LineTypes } from "./schema-types";
import type {
  AddedEvent,
  AppearanceState,
  BluetoothState,
  BrightnessState,
  CalendarAccess,
  CalendarRequestAnswer,
  CalendarList,
  EventList,
  OpensWithAnswer,
  PdfTextAnswer,
  RemovedEvents,
} from "./types";

// Every request is asynchronous: even arguments that can't be sent (a Date that is not
// valid) reject rather than throw. Its answer is checked against the schema of its line, whose
// name also gives the answer's type.
function request<Name extends keyof LineTypes>(line: Name, args: string[], options?: HelperOptions): Promise<LineTypes[Name]> {
  return runSystem<LineTypes[Name]>(args, lineShapes[line], options);
}

/** An event description for `calendar.add` and `calendar.remove`. */
export interface NewEvent {
  title: string;
  /** A Date, or local date-time text ("2025-03-14T12:30") handed on unchanged. */
  start: Date | LocalText;
  /** Required for all-day events too; removal searches up to it. */
  end: Date | LocalText;
  allDay: boolean;
  /** The title of a writable calendar, in any letter case; the default calendar when absent. */
  calendar?: string | null;
  location?: string | null;
}

function description(event: NewEvent): string {
  const json: Record<string, unknown> = {
    title: event.title,
    start: asLocalText(event.start),
    end: asLocalText(event.end),
    allDay: event.allDay,
  };
  if (event.calendar !== undefined) json.calendar = event.calendar;
  if (event.location !== undefined) json.location = event.location;
  return JSON.stringify(json);
}

export const bluetooth = {
  /** Whether the Bluetooth controller is powered. */
  status: async (options?: HelperOptions): Promise<BluetoothState> =>
    request("BluetoothLine", ["bluetooth", "status"], options),
  /** Switches the power and answers the state read back afterwards. */
  set: async (on: boolean, options?: HelperOptions): Promise<BluetoothState> =>
    request("BluetoothLine", ["bluetooth", on ? "on" : "off"], options),
};

export const appearance = {
  /** Whether the dark appearance is active. */
  status: async (options?: HelperOptions): Promise<AppearanceState> =>
    request("AppearanceLine", ["appearance", "status"], options),
  /** Sets the dark or light appearance; answers the appearance asked for. */
  set: async (mode: "dark" | "light", options?: HelperOptions): Promise<AppearanceState> =>
    request("AppearanceLine", ["appearance", mode], options),
};

export const brightness = {
  /** The brightness of the built-in display in percent. */
  status: async (options?: HelperOptions): Promise<BrightnessState> =>
    request("BrightnessLine", ["brightness", "status"], options),
  /** Sets the brightness (the helper clamps to 0..100) and answers the value read back. */
  set: async (percent: number, options?: HelperOptions): Promise<BrightnessState> => {
    if (!Number.isSafeInteger(percent)) {
      throw new RangeError(`A brightness is a whole number of percent, not ${percent}.`);
    }
    return request("BrightnessLine", ["brightness", String(percent)], options);
  },
};

export const calendar = {
  /** The calendar access answer, without asking. */
  status: async (options?: HelperOptions): Promise<CalendarAccess> =>
    request("CalendarStatusLine", ["calendar", "status"], options),
  /** Asks the user for calendar access where no answer is kept yet, and answers it. */
  request: async (options?: HelperOptions): Promise<CalendarRequestAnswer> =>
    request("CalendarRequestLine", ["calendar", "request"], options),
  /** The titles of the calendars that accept new events, and the default one. */
  calendars: async (options?: HelperOptions): Promise<CalendarList> =>
    request("CalendarCalendarsLine", ["calendar", "calendars"], options),
  /** The events of a window, earliest first, at most 100. */
  events: async (from: Date | LocalText, to: Date | LocalText, options?: HelperOptions): Promise<EventList> =>
    request("CalendarEventsLine", ["calendar", "events", asLocalText(from), asLocalText(to)], options),
  /** Adds an event; answers its calendar and its start and end as given. */
  add: async (event: NewEvent, options?: HelperOptions): Promise<AddedEvent> =>
    request("CalendarAddLine", ["calendar", "add", description(event)], options),
  /** Removes every event with this title that starts at this minute; answers how many matched. */
  remove: async (event: NewEvent, options?: HelperOptions): Promise<RemovedEvents> =>
    request("CalendarRemoveLine", ["calendar", "remove", description(event)], options),
};

/** The text of a PDF's pages and its page count. */
export async function pdfText(file: string, options?: HelperOptions): Promise<PdfTextAnswer> {
  return request("PdfTextLine", ["pdf-text", file], options);
}

/** The name of the application the desktop would open a file with; "" when there is none. */
export async function opensWith(file: string, options?: HelperOptions): Promise<OpensWithAnswer> {
  return request("OpensWithLine", ["opens-with", file], options);
}
