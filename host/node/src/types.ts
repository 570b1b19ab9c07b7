// The objects of the helpers' lines, by the names the library uses. Every one is a type
// generated from the schema of its line (src/schema-types.ts, made by scripts/schema-types.js
// at build time), so a change of a schema changes the library's types with it. Only these
// names are published: each type has one.
import type {
  AppearanceLine,
  BluetoothLine,
  BrightnessLine,
  CalendarAddLine,
  CalendarCalendarsLine,
  CalendarEventsLine,
  CalendarRemoveLine,
  CalendarRequestLine,
  CalendarStatusLine,
  OpensWithLine,
  PdfTextLine,
  SpeechErrorLine,
} from "./schema-types";

export type BluetoothState = BluetoothLine;
export type AppearanceState = AppearanceLine;
export type BrightnessState = BrightnessLine;
export type CalendarAccess = CalendarStatusLine;
export type CalendarRequestAnswer = CalendarRequestLine;
export type AccessWord = CalendarStatusLine["access"];
export type CalendarList = CalendarCalendarsLine;
export type EventList = CalendarEventsLine;
/** One event of a window, as `calendar.events` gives it. */
export type CalendarEvent = CalendarEventsLine["events"][number];
export type AddedEvent = CalendarAddLine;
export type RemovedEvents = CalendarRemoveLine;
export type PdfTextAnswer = PdfTextLine;
export type OpensWithAnswer = OpensWithLine;
export type SpeechErrorCode = SpeechErrorLine["error"];
