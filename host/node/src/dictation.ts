// A dictation run of zuvo-speech, shaped like the Web Speech API's SpeechRecognition: the
// same events, results, errors and methods, fed by the helper's event lines.
import { ChildProcessWithoutNullStreams, spawn } from "child_process";
import { findHelper, HelperOptions, notFoundMessage, withDefaults } from "./helpers";
import type { SpeechErrorCode, SpeechLine } from "./types";

export interface DictationOptions extends HelperOptions {
  /** Language tag of the recogniser ("en-US"); the user's locale when absent. */
  lang?: string;
  /** Also report partial transcripts (results with isFinal false). */
  interim?: boolean;
  /** Go on after a final result, one result per phrase, until stop() or abort(). */
  continuous?: boolean;
}

/**
 * The codes of "error" events: the helper's own, and "helper-failed" when the helper could
 * not be started or ended without its "end" line.
 */
export type DictationErrorCode = SpeechErrorCode | "helper-failed";

export class SpeechRecognitionAlternative {
  constructor(readonly transcript: string, readonly confidence: number) {}
}

/** One phrase: final, or the partial transcript of the phrase being heard. */
export class SpeechRecognitionResult implements Iterable<SpeechRecognitionAlternative> {
  readonly length = 1;
  readonly [index: number]: SpeechRecognitionAlternative;
  constructor(readonly isFinal: boolean, alternative: SpeechRecognitionAlternative) {
    Object.defineProperty(this, 0, { value: alternative, enumerable: true });
  }
  item(index: number): SpeechRecognitionAlternative | null {
    return index === 0 ? this[0]! : null;
  }
  *[Symbol.iterator]() {
    yield this[0]!;
  }
}

/** The results of a run so far: every final result, then the current partial one, if any. */
export class SpeechRecognitionResultList implements Iterable<SpeechRecognitionResult> {
  readonly length: number;
  readonly [index: number]: SpeechRecognitionResult;
  constructor(results: readonly SpeechRecognitionResult[]) {
    this.length = results.length;
    results.forEach((r, i) => Object.defineProperty(this, i, { value: r, enumerable: true }));
  }
  item(index: number): SpeechRecognitionResult | null {
    return Number.isInteger(index) && index >= 0 && index < this.length ? this[index]! : null;
  }
  *[Symbol.iterator]() {
    for (let i = 0; i < this.length; i++) yield this[i]!;
  }
}

export class SpeechRecognitionEvent extends Event {
  /** Index in `results` of the result this event brings. */
  readonly resultIndex: number;
  readonly results: SpeechRecognitionResultList;
  constructor(type: string, init: { resultIndex: number; results: SpeechRecognitionResultList }) {
    super(type);
    this.resultIndex = init.resultIndex;
    this.results = init.results;
  }
  /** Shorthands for the result this event brings. */
  get isFinal(): boolean {
    return this.results[this.resultIndex]!.isFinal;
  }
  get transcript(): string {
    return this.results[this.resultIndex]![0]!.transcript;
  }
  get confidence(): number {
    return this.results[this.resultIndex]![0]!.confidence;
  }
}

export class SpeechRecognitionErrorEvent extends Event {
  readonly error: DictationErrorCode;
  readonly message: string;
  constructor(type: string, init: { error: DictationErrorCode; message: string }) {
    super(type);
    this.error = init.error;
    this.message = init.message;
  }
}

type Handler<E extends Event> = ((this: SpeechRecognition, ev: E) => unknown) | null;

const plainEvents = ["start", "audiostart", "speechstart", "speechend", "audioend", "end"] as const;

/** How long an abort waits for the helper to end before it is killed. */
const abortGraceMs = 3000;

/**
 * One dictation run. Set `lang`, `interimResults` and `continuous`, listen, and call
 * `start()`; or call `dictation(options)`, which does all of that and starts at once.
 * Events are dispatched in the helper's order and always finish with "end", after the
 * helper's process has exited.
 */
export class SpeechRecognition extends EventTarget {
  lang = "";
  interimResults = false;
  continuous = false;
  /** Always 1: the helper gives one transcript per result. */
  readonly maxAlternatives = 1;

  onstart: Handler<Event> = null;
  onaudiostart: Handler<Event> = null;
  onspeechstart: Handler<Event> = null;
  onresult: Handler<SpeechRecognitionEvent> = null;
  onerror: Handler<SpeechRecognitionErrorEvent> = null;
  onspeechend: Handler<Event> = null;
  onaudioend: Handler<Event> = null;
  onend: Handler<Event> = null;

  private readonly options: HelperOptions;
  private child: ChildProcessWithoutNullStreams | undefined;
  private started = false;
  private ended = false;
  private seen = new Set<string>();
  private finals: SpeechRecognitionResult[] = [];
  private aborting = false;
  private killTimer: NodeJS.Timeout | undefined;
  private readonly onSignal = () => this.abort();

  constructor(options: HelperOptions = {}) {
    super();
    this.options = withDefaults(options);
    for (const type of [...plainEvents, "result", "error"]) {
      this.addEventListener(type, (event) => {
        const handler = (this as unknown as Record<string, unknown>)[`on${type}`];
        if (typeof handler === "function") handler.call(this, event);
      });
    }
  }

  /** The helper's process id while it runs. */
  get pid(): number | undefined {
    return this.child?.pid;
  }

  /** Starts the helper. A run starts once: a second call throws an InvalidStateError. */
  start(): void {
    if (this.started) throw new DOMException("This dictation has already started.", "InvalidStateError");
    this.started = true;
    const signal = this.options.signal;
    if (signal?.aborted) {
      this.aborting = true;
      queueMicrotask(() => this.close(undefined));
      return;
    }
    const file = findHelper("zuvo-speech", this.options);
    if (file === undefined) {
      const message = notFoundMessage("zuvo-speech", this.options);
      queueMicrotask(() => this.close(message));
      return;
    }
    const args: string[] = [];
    if (this.lang !== "") args.push("--lang", this.lang);
    if (this.interimResults) args.push("--interim");
    if (this.continuous) args.push("--continuous");
    const child = spawn(file, args, {
      stdio: ["pipe", "pipe", "pipe"],
      env: this.options.env ?? process.env,
      cwd: this.options.cwd,
      shell: false,
    });
    this.child = child;
    signal?.addEventListener("abort", this.onSignal, { once: true });
    // The helper may be gone when a control line is written: nothing to tell anyone then.
    child.stdin.on("error", () => {});
    child.stderr.resume();
    let pending = "";
    child.stdout.setEncoding("utf8");
    child.stdout.on("data", (chunk: string) => {
      pending += chunk;
      for (let nl = pending.indexOf("\n"); nl >= 0; nl = pending.indexOf("\n")) {
        const line = pending.slice(0, nl);
        pending = pending.slice(nl + 1);
        this.line(line);
      }
    });
    let spawnError: Error | undefined;
    child.on("error", (e) => {
      spawnError = e;
      // A process that never started has no "close" of its own to wait for.
      if (child.pid === undefined) this.close(`zuvo-speech could not be started: ${e.message}`);
    });
    child.on("close", (status: number | null, sig: NodeJS.Signals | null) => {
      const how = sig !== null ? `was ended by ${sig}` : `exited with status ${status}`;
      this.close(spawnError ? `zuvo-speech could not be started: ${spawnError.message}` : `zuvo-speech ${how} before its end.`);
    });
  }

  /** Ends the run with what has been heard: the pending phrase's final result comes first. */
  stop(): void {
    this.control("stop");
  }

  /** Cancels the run: an "aborted" error, then the closing events. */
  abort(): void {
    if (!this.started || this.ended) return;
    this.aborting = true;
    this.control("abort");
    if (this.child !== undefined && this.killTimer === undefined) {
      this.killTimer = setTimeout(() => this.child?.kill("SIGKILL"), abortGraceMs);
      this.killTimer.unref();
    }
  }

  private control(word: "stop" | "abort"): void {
    const stdin = this.child?.stdin;
    if (this.ended || stdin === undefined || stdin.destroyed || !stdin.writable) return;
    stdin.write(`${word}\n`);
  }

  private line(text: string): void {
    if (this.ended) return;
    let event: SpeechLine;
    try {
      event = JSON.parse(text) as SpeechLine;
    } catch {
      return;
    }
    if (typeof event !== "object" || event === null || typeof event.type !== "string") return;
    // "end" is dispatched once the process has exited (see close).
    if (event.type === "end" || this.seen.has("end")) {
      this.seen.add("end");
      return;
    }
    this.seen.add(event.type);
    if (event.type === "result") {
      const result = new SpeechRecognitionResult(
        event.final === true,
        new SpeechRecognitionAlternative(String(event.transcript), Number(event.confidence)),
      );
      let list: SpeechRecognitionResult[];
      if (result.isFinal) {
        this.finals.push(result);
        list = this.finals;
      } else {
        list = [...this.finals, result];
      }
      this.dispatchEvent(
        new SpeechRecognitionEvent("result", { resultIndex: list.length - 1, results: new SpeechRecognitionResultList(list) }),
      );
    } else if (event.type === "error") {
      this.dispatchEvent(new SpeechRecognitionErrorEvent("error", { error: event.error, message: String(event.message) }));
    } else if ((plainEvents as readonly string[]).includes(event.type)) {
      this.dispatchEvent(new Event(event.type));
    }
  }

  // The process has gone (or never ran). Whatever the helper did not finish is finished
  // here, in its order: an error, "speechend" after "speechstart", "audioend" after
  // "audiostart", and always "end".
  private close(failure: string | undefined): void {
    if (this.ended) return;
    this.ended = true;
    if (this.killTimer !== undefined) clearTimeout(this.killTimer);
    this.options.signal?.removeEventListener("abort", this.onSignal);
    this.child?.stdin.destroy();
    if (!this.seen.has("end")) {
      if (!this.seen.has("error")) {
        const init: { error: DictationErrorCode; message: string } = this.aborting
          ? { error: "aborted", message: "Recognition was aborted." }
          : { error: "helper-failed", message: failure ?? "zuvo-speech ended before its end." };
        this.dispatchEvent(new SpeechRecognitionErrorEvent("error", init));
      }
      if (this.seen.has("speechstart") && !this.seen.has("speechend")) this.dispatchEvent(new Event("speechend"));
      if (this.seen.has("audiostart") && !this.seen.has("audioend")) this.dispatchEvent(new Event("audioend"));
    }
    this.dispatchEvent(new Event("end"));
  }
}

/** Starts a dictation run with these options and returns it, already started. */
export function dictation(options: DictationOptions = {}): SpeechRecognition {
  const { lang, interim, continuous, ...helper } = options;
  const recognition = new SpeechRecognition(helper);
  recognition.lang = lang ?? "";
  recognition.interimResults = interim ?? false;
  recognition.continuous = continuous ?? false;
  recognition.start();
  return recognition;
}
