// The objects of the helpers' lines.

export interface BluetoothState { on: boolean }
export interface AppearanceState { dark: boolean }
export interface BrightnessState { percent: number }
export type AccessWord = "notDetermined" | "restricted" | "denied" | "granted" | "writeOnly";
export interface CalendarAccess { access: AccessWord }
export interface CalendarList { calendars: string[]; default: string }
export interface CalendarEvent { title: string; start: string; end: string; allDay: boolean; calendar: string; location: string }
export interface EventList { events: CalendarEvent[] }
export interface AddedEvent { calendar: string; start: string; end: string }
export interface RemovedEvents { removed: number }
export interface PdfTextAnswer { text: string; pages: number }
export interface OpensWithAnswer { app: string }

export type SpeechErrorCode = "not-allowed" | "language-not-supported" | "network" | "audio-capture" | "no-speech" | "aborted";
export type SpeechLine =
  | { type: "start" | "audiostart" | "speechstart" | "speechend" | "audioend" | "end" }
  | { type: "result"; transcript: string; final: boolean; confidence: number }
  | { type: "error"; error: SpeechErrorCode; message: string };
