// Finding the helper programs, starting them, and running zuvo-system for one answer. A host
// such as an Electron main process runs for days, so nothing a helper does may take it down:
// what is read is capped, every request has a time limit, and helpers still running when the
// host exits are killed.
import { ChildProcess, spawn } from "child_process";
import { accessSync, constants, statSync } from "fs";
import { delimiter, resolve } from "path";
import { LineShape, lineShapes } from "./schema-types";

export type HelperName = "zuvo-system" | "zuvo-speech";

/** Where and how a helper runs. Every request and `dictation` accepts these. */
export interface HelperOptions {
  /**
   * The folder that holds `zuvo-system` and `zuvo-speech` (an installed tree's `bin/`).
   * When given, only this folder is looked in. A relative folder is taken from the host's
   * working folder (`process.cwd()`), not from `cwd`.
   */
  path?: string;
  /** The helper's environment; `process.env` when absent. */
  env?: NodeJS.ProcessEnv;
  /** The helper's working folder (relative file paths resolve against it). */
  cwd?: string;
  /** Ends the helper: a request rejects with the signal's reason, a dictation aborts. */
  signal?: AbortSignal;
  /**
   * How long a request waits for its answer, in milliseconds, before the helper is killed and
   * the request rejects with the code "timed-out": 60 000 when absent, 0 for no limit.
   * A dictation has no time limit.
   */
  timeout?: number;
  /**
   * The most a helper may write as one line, in bytes: a zuvo-system answer or a zuvo-speech
   * event. Beyond it the helper is killed. 16 MiB when absent.
   */
  maxLineBytes?: number;
}

/**
 * The default time limit of a request: the slowest honest request, a calendar request that
 * waits 30 seconds for the calendar service, with room to spare.
 */
const defaultTimeoutMs = 60_000;
/**
 * The default cap of a line: the text of a 300-page PDF is a few MiB at most; a helper that
 * writes more is not giving an answer.
 */
const defaultMaxLineBytes = 16 * 1024 * 1024;
/** What is kept of a helper's standard error (the helpers write nothing of their own there). */
const maxStderrBytes = 64 * 1024;
/** How long a helper that was asked to end with SIGTERM has before it is killed. */
const termGraceMs = 1000;
/**
 * How long the output pipes may stay open after the helper has exited (a process it started
 * may hold them) before they are closed from this side.
 */
const drainGraceMs = 1000;

/**
 * Folders an installation puts the helpers in, looked in after an explicit `path` and before
 * `PATH`: the default prefix of `cmake --install`, then the system's own.
 */
export const installedFolders: readonly string[] = ["/usr/local/bin", "/usr/bin"];

let defaults: HelperOptions = {};

/** Options used by every call that does not give its own (a call's own options win). */
export function configure(options: HelperOptions): void {
  defaults = { ...options };
}

export function withDefaults<T extends HelperOptions>(options: T | undefined): T {
  return { ...defaults, ...(options ?? {}) } as T;
}

/**
 * What went wrong, for a host to tell apart without reading messages:
 * - "not-found": the helper is in none of the folders looked in;
 * - "helper-failed": it could not be started, or it ended without an answer (a signal, an
 *   exit status other than 0 and 1);
 * - "bad-answer": it exited with 0 or 1 but its line is not an answer: not one line of JSON,
 *   or not of the shape of the request's schema (or of the error line's);
 * - "too-long": it wrote more than `maxLineBytes` and was killed;
 * - "timed-out": it gave no answer within `timeout` and was killed;
 * - "helper-error": its own error line; `message` is the helper's (`"no-access"`, ...).
 */
export type ZuvoErrorCode = "not-found" | "helper-failed" | "bad-answer" | "too-long" | "timed-out" | "helper-error";

/** A helper that answered with an error, or ended without an answer. */
export class ZuvoError extends Error {
  /** What went wrong; see `ZuvoErrorCode`. */
  readonly code: ZuvoErrorCode;
  /** The helper's exit status; null when it did not run or was ended by a signal. */
  readonly status: number | null;
  /** The signal that ended the helper, if one did. */
  readonly signal: NodeJS.Signals | null;
  /** The program and the argument vector it was started with. */
  readonly helper: string;
  readonly args: readonly string[];
  /** The first 64 KiB of what the helper wrote to standard error (it writes nothing of its own there). */
  readonly stderr: string;

  constructor(
    message: string,
    details: {
      code: ZuvoErrorCode;
      status?: number | null;
      signal?: NodeJS.Signals | null;
      helper: string;
      args: readonly string[];
      stderr?: string;
    },
  ) {
    super(message);
    this.name = "ZuvoError";
    this.code = details.code;
    this.status = details.status ?? null;
    this.signal = details.signal ?? null;
    this.helper = details.helper;
    this.args = details.args;
    this.stderr = details.stderr ?? "";
  }
}

function isExecutableFile(file: string): boolean {
  try {
    if (!statSync(file).isFile()) return false;
    accessSync(file, constants.X_OK);
    return true;
  } catch {
    return false;
  }
}

/**
 * The file of a helper, as an absolute path: in `options.path` when given (and only there),
 * else in the first of `installedFolders` that has it, else in the first folder of `PATH` (the
 * helper's environment's, when `options.env` is given) that has it. Relative folders are taken
 * from the host's working folder. Undefined when none has it.
 */
export function findHelper(name: HelperName, options: HelperOptions = {}): string | undefined {
  const opts = withDefaults(options);
  // The file that is checked is the file that runs: resolved once, here, never against the
  // helper's own working folder.
  const inFolder = (folder: string) => {
    const file = resolve(folder, name);
    return isExecutableFile(file) ? file : undefined;
  };
  if (opts.path !== undefined) return inFolder(opts.path);
  for (const folder of installedFolders) {
    const file = inFolder(folder);
    if (file !== undefined) return file;
  }
  const searchPath = (opts.env ?? process.env).PATH ?? "";
  for (const folder of searchPath.split(delimiter)) {
    if (folder === "") continue;
    const file = inFolder(folder);
    if (file !== undefined) return file;
  }
  return undefined;
}

export function notFoundMessage(name: HelperName, options: HelperOptions): string {
  return options.path !== undefined
    ? `${name} was not found in ${options.path}.`
    : `${name} was not found in ${installedFolders.join(", ")} or on PATH.`;
}

export function timeoutOf(options: HelperOptions): number {
  const ms = options.timeout ?? defaultTimeoutMs;
  if (typeof ms !== "number" || Number.isNaN(ms) || ms < 0) {
    throw new RangeError(`A timeout is a number of milliseconds, 0 for none, not ${String(ms)}.`);
  }
  return ms === 0 ? Infinity : ms;
}

export function maxLineBytesOf(options: HelperOptions): number {
  const bytes = options.maxLineBytes ?? defaultMaxLineBytes;
  if (typeof bytes !== "number" || !(bytes >= 1)) {
    throw new RangeError(`A line cap is a number of bytes, at least 1, not ${String(bytes)}.`);
  }
  return bytes;
}

/** "16 MiB", "65536 bytes". */
export function sizeText(bytes: number): string {
  return bytes % (1024 * 1024) === 0 ? `${bytes / (1024 * 1024)} MiB` : `${bytes} bytes`;
}

// The helpers that are running, to be killed when the host exits. Node runs only synchronous
// code on "exit", which is enough for process.kill. A host that a signal ends has no "exit":
// where the host has no listener of its own for SIGINT, SIGTERM or SIGHUP, a listener here
// kills the helpers and then lets the signal end the host as it would have. Not in Electron,
// which handles these signals itself and quits: a listener would take the place of that.
const running = new Set<ChildProcess>();
const endingSignals = ["SIGINT", "SIGTERM", "SIGHUP"] as const;
const watchSignals = process.versions.electron === undefined;

function killRunning(): void {
  for (const child of running) {
    if (child.pid === undefined) continue;
    try {
      process.kill(child.pid, "SIGKILL");
    } catch {
      // Gone already.
    }
  }
  running.clear();
}

function onEndingSignal(signal: NodeJS.Signals): void {
  // With a listener of its own the host decides what the signal does, and "exit" is there if
  // it ends. Without one the signal ends the host: once our listener is gone, its default
  // action is back for the signal sent again.
  if (process.listenerCount(signal) !== 1) return;
  killRunning();
  unwatch();
  process.kill(process.pid, signal);
}

let watching = false;
function watch(): void {
  if (watching) return;
  watching = true;
  process.on("exit", killRunning);
  if (watchSignals) for (const signal of endingSignals) process.on(signal, onEndingSignal);
}

function unwatch(): void {
  if (!watching) return;
  watching = false;
  process.off("exit", killRunning);
  if (watchSignals) for (const signal of endingSignals) process.off(signal, onEndingSignal);
}

/**
 * Starts a helper file with an argument vector (never through a shell) and keeps it on the
 * list of helpers to kill when the host exits, until it has exited.
 */
export function startHelper(
  file: string,
  args: readonly string[],
  options: HelperOptions,
  stdin: "ignore" | "pipe",
): ChildProcess {
  const child = spawn(file, [...args], {
    stdio: [stdin, "pipe", "pipe"],
    env: options.env ?? process.env,
    cwd: options.cwd,
    shell: false,
  });
  if (child.pid !== undefined) {
    running.add(child);
    watch();
    child.once("exit", () => {
      running.delete(child);
      if (running.size === 0) unwatch();
    });
  }
  return child;
}

/**
 * Calls `done` once when the helper is over: its process has exited and its output pipes
 * have closed. A process that the helper started may hold the pipes open after it has gone;
 * they are then closed from this side after a short grace.
 */
export function whenOver(child: ChildProcess, done: (status: number | null, signal: NodeJS.Signals | null) => void): void {
  let over = false;
  let drain: NodeJS.Timeout | undefined;
  const finish = (status: number | null, signal: NodeJS.Signals | null) => {
    if (over) return;
    over = true;
    if (drain !== undefined) clearTimeout(drain);
    done(status, signal);
  };
  child.on("close", finish);
  child.on("exit", (status, signal) => {
    drain = setTimeout(() => {
      child.stdout?.destroy();
      child.stderr?.destroy();
      finish(status, signal);
    }, drainGraceMs);
  });
}

/** Collects up to `max` bytes of a stream and drops the rest. */
export function keepFirst(stream: NodeJS.ReadableStream, max: number): () => string {
  const chunks: Buffer[] = [];
  let size = 0;
  stream.on("data", (chunk: Buffer) => {
    if (size >= max) return;
    const part = chunk.subarray(0, max - size);
    chunks.push(part);
    size += part.length;
  });
  return () => Buffer.concat(chunks).toString("utf8");
}

/** Where a value differs from a line's shape ("on: not a boolean"), or undefined if it does not. */
export function mismatch(shape: LineShape, value: unknown, where = ""): string | undefined {
  const at = (text: string) => (where === "" ? text : `${where}: ${text}`);
  if ("const" in shape && value !== shape.const) return at(`not ${JSON.stringify(shape.const)}`);
  if (shape.enum !== undefined && !shape.enum.includes(value as string)) return at(`not one of ${shape.enum.join(", ")}`);
  switch (shape.type) {
    case undefined:
      return undefined;
    case "string":
    case "boolean":
    case "number":
      return typeof value === shape.type ? undefined : at(`not a ${shape.type}`);
    case "integer":
      return Number.isInteger(value) ? undefined : at("not an integer");
    case "array": {
      if (!Array.isArray(value)) return at("not an array");
      for (let i = 0; i < value.length; i++) {
        const inner = mismatch(shape.items ?? {}, value[i], where === "" ? String(i) : `${where}.${i}`);
        if (inner !== undefined) return inner;
      }
      return undefined;
    }
    case "object": {
      if (typeof value !== "object" || value === null || Array.isArray(value)) return at("not an object");
      const object = value as Record<string, unknown>;
      const properties = shape.properties ?? {};
      const pathOf = (key: string) => (where === "" ? key : `${where}.${key}`);
      for (const key of shape.required ?? []) if (!(key in object)) return `${pathOf(key)}: missing`;
      for (const [key, inner] of Object.entries(object)) {
        const path = pathOf(key);
        const property = Object.prototype.hasOwnProperty.call(properties, key) ? properties[key] : undefined;
        if (property === undefined) return `${path}: not allowed`;
        const found = mismatch(property, inner, path);
        if (found !== undefined) return found;
      }
      return undefined;
    }
  }
}

/**
 * Runs zuvo-system with an argument vector and resolves with the object of its one line when
 * it exits with status 0 and the line has the shape of `shape`. Rejects with a ZuvoError whose
 * code says what went wrong (see ZuvoErrorCode), with the helper's own message for its error
 * line, and with the AbortSignal's reason when the signal ends it.
 */
export function runSystem<T>(args: readonly string[], shape: LineShape, options?: HelperOptions): Promise<T> {
  const opts = withDefaults(options);
  const helper = "zuvo-system";
  return new Promise((resolvePromise, reject) => {
    if (opts.signal?.aborted) {
      reject(opts.signal.reason);
      return;
    }
    let timeout: number;
    let maxLine: number;
    try {
      timeout = timeoutOf(opts);
      maxLine = maxLineBytesOf(opts);
    } catch (e) {
      reject(e);
      return;
    }
    const file = findHelper(helper, opts);
    if (file === undefined) {
      reject(new ZuvoError(notFoundMessage(helper, opts), { code: "not-found", helper, args }));
      return;
    }
    const child = startHelper(file, args, opts, "ignore");
    const out: Buffer[] = [];
    let outBytes = 0;
    // Why this side ended the helper, if it did.
    let ended: "too-long" | "timed-out" | "aborted" | undefined;
    let termTimer: NodeJS.Timeout | undefined;
    const kill = (why: "too-long" | "timed-out") => {
      ended ??= why;
      child.kill("SIGKILL");
    };
    child.stdout!.on("data", (chunk: Buffer) => {
      if (ended !== undefined) return;
      outBytes += chunk.length;
      if (outBytes > maxLine + 1) kill("too-long");
      else out.push(chunk);
    });
    const stderrText = keepFirst(child.stderr!, maxStderrBytes);
    let spawnError: Error | undefined;
    child.on("error", (e) => {
      spawnError ??= e;
    });
    const timer = Number.isFinite(timeout) ? setTimeout(() => kill("timed-out"), timeout) : undefined;
    const onAbort = () => {
      ended ??= "aborted";
      child.kill("SIGTERM");
      termTimer = setTimeout(() => child.kill("SIGKILL"), termGraceMs);
    };
    opts.signal?.addEventListener("abort", onAbort, { once: true });

    const settle = (rawStatus: number | null, signal: NodeJS.Signals | null) => {
      if (timer !== undefined) clearTimeout(timer);
      if (termTimer !== undefined) clearTimeout(termTimer);
      opts.signal?.removeEventListener("abort", onAbort);
      // A process that never started has no exit status of its own (Node gives an errno).
      const status = spawnError !== undefined ? null : rawStatus;
      const fault = (code: ZuvoErrorCode, message: string) =>
        new ZuvoError(message, { code, status, signal, helper, args, stderr: stderrText() });
      if (ended === "aborted" || (opts.signal?.aborted && ended === undefined)) {
        reject(opts.signal!.reason);
        return;
      }
      if (spawnError !== undefined) {
        reject(fault("helper-failed", `${helper} could not be started: ${spawnError.message}`));
        return;
      }
      if (ended === "too-long") {
        reject(fault("too-long", `${helper} wrote more than ${sizeText(maxLine)}, more than an answer can be, and was killed.`));
        return;
      }
      if (ended === "timed-out") {
        reject(fault("timed-out", `${helper} gave no answer within ${timeout / 1000} s and was killed.`));
        return;
      }
      const text = Buffer.concat(out).toString("utf8");
      const how = signal !== null ? `was ended by ${signal}` : `exited with status ${status}`;
      if (signal !== null || (status !== 0 && status !== 1)) {
        reject(fault("helper-failed", text === "" ? `${helper} gave no answer and ${how}.` : `${helper} ${how}.`));
        return;
      }
      const bad = (what: string) => fault("bad-answer", `${helper} ${what} and ${how}.`);
      if (text === "") {
        reject(bad("gave no answer"));
        return;
      }
      if (!text.endsWith("\n") || text.indexOf("\n") !== text.length - 1) {
        reject(bad("gave no single line"));
        return;
      }
      let answer: unknown;
      try {
        answer = JSON.parse(text);
      } catch {
        reject(bad("gave an answer that is not JSON"));
        return;
      }
      if (typeof answer !== "object" || answer === null || Array.isArray(answer)) {
        reject(bad("gave an answer that is not an object"));
        return;
      }
      if ("error" in answer) {
        const wrong = mismatch(lineShapes.ErrorLine, answer);
        if (wrong === undefined) reject(fault("helper-error", (answer as { error: string }).error));
        else reject(bad(`gave an error line that does not match its schema (${wrong})`));
        return;
      }
      if (status !== 0) {
        reject(bad("gave no error line"));
        return;
      }
      const wrong = mismatch(shape, answer);
      if (wrong !== undefined) {
        reject(bad(`gave an answer that does not match its schema (${wrong})`));
        return;
      }
      resolvePromise(answer as T);
    };
    if (child.pid === undefined) {
      // It never started: no exit, no close of its pipes to wait for beyond the error itself.
      child.once("error", () => setImmediate(() => settle(null, null)));
    } else {
      whenOver(child, settle);
    }
  });
}
