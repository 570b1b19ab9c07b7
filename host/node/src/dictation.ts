// A dictation run of zuvo-speech, shaped like the Web Speech API's SpeechRecognition: the
// same events, results, errors and methods, fed by the helper's event lines.
import { ChildProcess } from "child_process";
import {
  findHelper,
  HelperOptions,
  maxLineBytesOf,
  notFoundMessage,
  sizeText,
  startHelper,
  whenOver,
  withDefaults,
} from "./helpers";
import type { SpeechLine } from "./schema-types";
import type { SpeechErrorCode } from "./types";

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
/** How long a helper that has written its "end" has to exit before it is killed. */
const endGraceMs = 2000;

/** A listener as `addEventListener` takes it: a function, or an object with `handleEvent`. */
export type Listener = ((event: Event) => unknown) | { handleEvent(event: Event): unknown };
type AddOptions = EventListenerOptions & { once?: boolean; passive?: boolean; signal?: AbortSignal };
type Guard = (event: Event) => void;

// A listener that throws, or returns a promise that rejects, is reported as a browser reports
// it, and dispatch goes on: as a process warning (name "ZuvoListenerError", the thrown value as
// its cause), never as an exception that would end the host.
function reportListenerError(type: string, thrown: unknown): void {
  const text = thrown instanceof Error ? thrown.message : String(thrown);
  const warning = new Error(`A listener of the dictation's "${type}" event threw: ${text}`);
  warning.name = "ZuvoListenerError";
  (warning as Error & { cause?: unknown }).cause = thrown;
  process.emitWarning(warning);
}

function guarded(target: EventTarget, type: string, listener: Listener): Guard {
  return (event: Event) => {
    try {
      const result: unknown =
        typeof listener === "function" ? listener.call(target, event) : listener.handleEvent(event);
      if (typeof (result as PromiseLike<unknown> | undefined)?.then === "function") {
        (result as PromiseLike<unknown>).then(undefined, (e: unknown) => reportListenerError(type, e));
      }
    } catch (e) {
      reportListenerError(type, e);
    }
  };
}

function captureOf(options: EventListenerOptions | boolean | undefined): boolean {
  return typeof options === "boolean" ? options : options?.capture === true;
}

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
  // Each listener's guarded stand-in, by type and capture, so that removal finds it.
  private readonly guards = new WeakMap<Listener, Map<string, Guard>>();
  private child: ChildProcess | undefined;
  private started = false;
  private ended = false;
  private seen = new Set<string>();
  private finals: SpeechRecognitionResult[] = [];
  private aborting = false;
  private killTimer: NodeJS.Timeout | undefined;
  private failure: string | undefined;
  private readonly onSignal = () => this.abort();

  constructor(options: HelperOptions = {}) {
    super();
    this.options = withDefaults(options);
    for (const type of [...plainEvents, "result", "error"]) {
      this.addEventListener(type, (event) => {
        const handler = (this as unknown as Record<string, unknown>)[`on${type}`];
        return typeof handler === "function" ? handler.call(this, event) : undefined;
      });
    }
  }

  override addEventListener(type: string, listener: Listener | null, options?: AddOptions | boolean): void {
    if (listener === null) return;
    const key = `${captureOf(options)} ${type}`;
    let byKey = this.guards.get(listener);
    if (byKey === undefined) this.guards.set(listener, (byKey = new Map()));
    let guard = byKey.get(key);
    if (guard === undefined) byKey.set(key, (guard = guarded(this, type, listener)));
    super.addEventListener(type, guard, options);
  }

  override removeEventListener(type: string, listener: Listener | null, options?: EventListenerOptions | boolean): void {
    if (listener === null) return;
    const guard = this.guards.get(listener)?.get(`${captureOf(options)} ${type}`);
    if (guard !== undefined) super.removeEventListener(type, guard, options);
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
    let maxLine: number;
    try {
      maxLine = maxLineBytesOf(this.options);
    } catch (e) {
      const message = (e as Error).message;
      queueMicrotask(() => this.close(message));
      return;
    }
    const child = startHelper(file, args, this.options, "pipe");
    this.child = child;
    let spawnError: Error | undefined;
    child.on("error", (e) => {
      spawnError ??= e;
      // A process that never started has no exit of its own to wait for.
      if (child.pid === undefined) this.close(`zuvo-speech could not be started: ${e.message}`);
    });
    if (child.pid === undefined) return;
    signal?.addEventListener("abort", this.onSignal, { once: true });
    // The helper may be gone when a control line is written: nothing to tell anyone then.
    child.stdin!.on("error", () => {});
    child.stderr!.resume();
    // Lines are split on bytes and decoded whole; what is pending is never more than the cap.
    let pending: Buffer[] = [];
    let pendingBytes = 0;
    child.stdout!.on("data", (chunk: Buffer) => {
      if (this.failure !== undefined) return;
      let from = 0;
      for (let nl = chunk.indexOf(10); nl >= 0 && this.failure === undefined; nl = chunk.indexOf(10, from)) {
        pending.push(chunk.subarray(from, nl));
        const line = Buffer.concat(pending).toString("utf8");
        pending = [];
        pendingBytes = 0;
        from = nl + 1;
        this.line(line);
      }
      if (this.failure !== undefined || from === chunk.length) return;
      pendingBytes += chunk.length - from;
      if (pendingBytes > maxLine) {
        pending = [];
        this.fail(`zuvo-speech wrote more than ${sizeText(maxLine)} without ending its line and was killed.`);
        return;
      }
      pending.push(chunk.subarray(from));
    });
    whenOver(child, (status, sig) => {
      const how = sig !== null ? `was ended by ${sig}` : `exited with status ${status}`;
      const failure = spawnError ? `zuvo-speech could not be started: ${spawnError.message}` : `zuvo-speech ${how} before its end.`;
      this.close(this.failure ?? failure);
    });
  }

  // The helper is past trusting: kill it; the run ends with "helper-failed" once it has gone.
  private fail(message: string): void {
    this.failure ??= message;
    this.child?.kill("SIGKILL");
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
    const stdin = this.child?.stdin ?? undefined;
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
    // "end" is dispatched once the process has exited (see close); a helper that does not
    // exit after its end is killed after a short grace.
    if (event.type === "end" || this.seen.has("end")) {
      if (!this.seen.has("end") && this.killTimer === undefined) {
        this.killTimer = setTimeout(() => this.child?.kill("SIGKILL"), endGraceMs);
      }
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
    this.child?.stdin?.destroy();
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
