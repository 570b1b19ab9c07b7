// Finding the helper programs and running zuvo-system for one answer.
import { spawn } from "child_process";
import { accessSync, constants, statSync } from "fs";
import { delimiter, join } from "path";

export type HelperName = "zuvo-system" | "zuvo-speech";

/** Where and how a helper runs. Every request and `dictation` accepts these. */
export interface HelperOptions {
  /**
   * The folder that holds `zuvo-system` and `zuvo-speech` (an installed tree's `bin/`).
   * When given, only this folder is looked in.
   */
  path?: string;
  /** The helper's environment; `process.env` when absent. */
  env?: NodeJS.ProcessEnv;
  /** The helper's working folder (relative file paths resolve against it). */
  cwd?: string;
  /** Ends the helper: a request rejects with the signal's reason, a dictation aborts. */
  signal?: AbortSignal;
}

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

/** A helper that answered with an error, or ended without an answer. */
export class ZuvoError extends Error {
  /** The helper's exit status; null when it did not run or was ended by a signal. */
  readonly status: number | null;
  /** The signal that ended the helper, if one did. */
  readonly signal: NodeJS.Signals | null;
  /** The program and the argument vector it was started with. */
  readonly helper: string;
  readonly args: readonly string[];
  /** Whatever the helper wrote to standard error (it writes nothing of its own there). */
  readonly stderr: string;

  constructor(
    message: string,
    details: { status?: number | null; signal?: NodeJS.Signals | null; helper: string; args: readonly string[]; stderr?: string },
  ) {
    super(message);
    this.name = "ZuvoError";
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
 * The file of a helper: in `options.path` when given (and only there), else in the first of
 * `installedFolders` that has it, else in the first folder of `PATH` (the helper's
 * environment's, when `options.env` is given) that has it. Undefined when none has it.
 */
export function findHelper(name: HelperName, options: HelperOptions = {}): string | undefined {
  const opts = withDefaults(options);
  if (opts.path !== undefined) {
    const file = join(opts.path, name);
    return isExecutableFile(file) ? file : undefined;
  }
  for (const folder of installedFolders) {
    const file = join(folder, name);
    if (isExecutableFile(file)) return file;
  }
  const searchPath = (opts.env ?? process.env).PATH ?? "";
  for (const folder of searchPath.split(delimiter)) {
    if (folder === "") continue;
    const file = join(folder, name);
    if (isExecutableFile(file)) return file;
  }
  return undefined;
}

export function notFoundMessage(name: HelperName, options: HelperOptions): string {
  return options.path !== undefined
    ? `${name} was not found in ${options.path}.`
    : `${name} was not found in ${installedFolders.join(", ")} or on PATH.`;
}

/**
 * Runs zuvo-system with an argument vector (never through a shell) and resolves with the
 * object of its one line when it exits with status 0. Rejects with a ZuvoError carrying the
 * helper's message and exit status when it answers with an error line, and with one that
 * says what went wrong when it gives no line, more than one, or a line that is not an object.
 */
export function runSystem(args: readonly string[], options?: HelperOptions): Promise<Record<string, unknown>> {
  const opts = withDefaults(options);
  const helper = "zuvo-system";
  return new Promise((resolve, reject) => {
    if (opts.signal?.aborted) {
      reject(opts.signal.reason);
      return;
    }
    const file = findHelper(helper, opts);
    if (file === undefined) {
      reject(new ZuvoError(notFoundMessage(helper, opts), { helper, args }));
      return;
    }
    const child = spawn(file, [...args], {
      stdio: ["ignore", "pipe", "pipe"],
      env: opts.env ?? process.env,
      cwd: opts.cwd,
      shell: false,
    });
    const out: Buffer[] = [];
    const err: Buffer[] = [];
    child.stdout.on("data", (chunk: Buffer) => out.push(chunk));
    child.stderr.on("data", (chunk: Buffer) => err.push(chunk));
    let spawnError: Error | undefined;
    child.on("error", (e) => {
      spawnError = e;
    });
    const onAbort = () => child.kill("SIGTERM");
    opts.signal?.addEventListener("abort", onAbort, { once: true });

    child.on("close", (status: number | null, signal: NodeJS.Signals | null) => {
      opts.signal?.removeEventListener("abort", onAbort);
      const stderr = Buffer.concat(err).toString("utf8");
      const fault = (message: string) => new ZuvoError(message, { status, signal, helper, args, stderr });
      if (opts.signal?.aborted) {
        reject(opts.signal.reason);
        return;
      }
      if (spawnError !== undefined) {
        reject(fault(`${helper} could not be started: ${spawnError.message}`));
        return;
      }
      const text = Buffer.concat(out).toString("utf8");
      const ended = signal !== null ? `was ended by ${signal}` : `exited with status ${status}`;
      if (!text.endsWith("\n") || text.indexOf("\n") !== text.length - 1) {
        reject(fault(text === "" ? `${helper} gave no answer and ${ended}.` : `${helper} gave no single line and ${ended}.`));
        return;
      }
      let answer: unknown;
      try {
        answer = JSON.parse(text);
      } catch {
        reject(fault(`${helper} gave an answer that is not JSON and ${ended}.`));
        return;
      }
      if (typeof answer !== "object" || answer === null || Array.isArray(answer)) {
        reject(fault(`${helper} gave an answer that is not an object and ${ended}.`));
        return;
      }
      const object = answer as Record<string, unknown>;
      if (status === 0 && !("error" in object)) {
        resolve(object);
      } else if (typeof object.error === "string") {
        reject(fault(object.error));
      } else {
        reject(fault(`${helper} ${ended}.`));
      }
    });
  });
}
