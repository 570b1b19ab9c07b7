// Type-checked by the build against the package's published declarations (dist/*.d.ts), as a
// host written in TypeScript would use them: misuse must not compile.
import { appearance, bluetooth, brightness, calendar, dictation, fromLocalText, pdfText, ZuvoError } from "..";
import type { CalendarEvent, SpeechRecognitionEvent } from "..";

export async function host(): Promise<void> {
  const on: boolean = (await bluetooth.status()).on;
  const events: CalendarEvent[] = (await calendar.events(new Date(), "2025-03-15T00:00")).events;
  const starts: Date[] = events.filter((e) => !e.allDay).map((e) => fromLocalText(e.start));
  const pages: number = (await pdfText("a.pdf")).pages;
  await calendar.add({ title: "Lunch", start: new Date(), end: new Date(), allDay: false, location: null });
  void [on, starts, pages];

  // @ts-expect-error only "dark" and "light"
  await appearance.set("blue");
  // @ts-expect-error a number of percent, not text
  await brightness.set("40");
  // @ts-expect-error an event description needs its end
  await calendar.add({ title: "Lunch", start: new Date(), allDay: false });
  // @ts-expect-error events have no notes
  void events[0]?.notes;

  try {
    await brightness.status();
  } catch (e) {
    if (e instanceof ZuvoError) void (e.status satisfies number | null);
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
