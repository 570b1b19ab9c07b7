// Type-checked by the build against the package's published declarations (dist/*.d.ts), as a
// host written in TypeScript would use them: misuse must not compile.
import { appearance, bluetooth, brightness, calendar, dictation, fromLocalText, pdfText, ZuvoError } from "..";
import type { BluetoothState, CalendarEvent, SpeechRecognitionEvent, ZuvoErrorCode } from "..";
// @ts-expect-error each type is published under the library's name only, not also the schema's
import type { BluetoothLine } from "..";

export async function host(): Promise<void> {
  const on: boolean = (await bluetooth.status()).on;
  const events: CalendarEvent[] = (await calendar.events(new Date(), "2025-03-15T00:00")).events;
  const starts: Date[] = events.filter((e) => !e.allDay).map((e) => fromLocalText(e.start));
  const pages: number = (await pdfText("a.pdf", { timeout: 120_000, maxLineBytes: 64 * 1024 * 1024 })).pages;
  const state: BluetoothState = await bluetooth.set(true, { timeout: 0 });
  await calendar.add({ title: "Lunch", start: new Date(), end: new Date(), allDay: false, location: null });
  void [on, starts, pages, state];

  // @ts-expect-error only "dark" and "light"
  await appearance.set("blue");
  // @ts-expect-error a number of percent, not text
  await brightness.set("40");
  // @ts-expect-error an event description needs its end
  await calendar.add({ title: "Lunch", start: new Date(), allDay: false });
  // @ts-expect-error a timeout is a number of milliseconds
  await bluetooth.status({ timeout: "60s" });
  // @ts-expect-error events have no notes
  void events[0]?.notes;

  try {
    await brightness.status();
  } catch (e) {
    if (e instanceof ZuvoError) {
      void (e.status satisfies number | null);
      const code: ZuvoErrorCode = e.code;
      // @ts-expect-error the codes are string constants: "timed-out", not "timeout"
      if (code === "timeout") return;
    }
  }

  const recognition = dictation({ lang: "en-US", interim: true, continuous: true });
  recognition.onresult = (e: SpeechRecognitionEvent) => {
    const latest: string = e.results[e.resultIndex]![0]!.transcript;
    void [latest, e.isFinal, e.confidence];
  };
  recognition.onerror = (e) => {
    // @ts-expect-error the codes are the helper's own and "helper-failed"
    if (e.error === "bad-grammar") return;
    void e.message;
  };
  recognition.stop();
}
