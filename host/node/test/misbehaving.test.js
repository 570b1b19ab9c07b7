"use strict";
// Fake helpers that misbehave as a long-lived host must survive: a few lines of shell each, in
// a scratch folder given as `path`. Every fake records its process id before it does anything
// else, and every row ends by checking that none of them is left running.
const test = require("node:test");
const assert = require("node:assert/strict");
const { spawn } = require("node:child_process");
const fs = require("node:fs");
const path = require("node:path");
const zuvo = require("..");
const { bluetooth, dictation, ZuvoError } = zuvo;
const { scratchHome, next, sleep } = require("./support");

// Writes executable shell scripts `name -> body` into `folder`; each appends its pid to
// `<folder>/pids` first (an `exec` later keeps that pid).
function writeFakes(folder, fakes) {
  fs.mkdirSync(folder, { recursive: true });
  for (const [name, body] of Object.entries(fakes)) {
    const file = path.join(folder, name);
    fs.writeFileSync(file, `#!/bin/sh\necho $$ >> "${path.join(folder, "pids")}"\n${body}\n`);
    fs.chmodSync(file, 0o755);
  }
}

function pidsIn(folder) {
  const file = path.join(folder, "pids");
  if (!fs.existsSync(file)) return [];
  return fs.readFileSync(file, "utf8").split("\n").filter(Boolean).map(Number);
}

// A process is running when /proc has it and it is not a zombie waiting to be reaped.
function running(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, "utf8");
    return stat.slice(stat.lastIndexOf(")") + 2)[0] !== "Z";
  } catch {
    return false;
  }
}

async function assertNoneRunning(folders) {
  const pids = folders.flatMap(pidsIn);
  // A process killed from another one is gone a moment later, not at once.
  for (let i = 0; i < 50 && pids.some(running); i++) await sleep(20);
  for (const pid of pids) assert.equal(running(pid), false, `helper process ${pid} is still running`);
  return pids;
}

async function rejectsWith(promise, expected) {
  let error;
  await assert.rejects(promise, (e) => {
    error = e;
    return true;
  });
  assert.ok(error instanceof ZuvoError, `not a ZuvoError: ${error}`);
  const { message, ...fields } = expected;
  if (message instanceof RegExp) assert.match(error.message, message);
  else if (message !== undefined) assert.equal(error.message, message);
  for (const [key, value] of Object.entries(fields)) assert.deepEqual(error[key], value, key);
  return error;
}

// Runs a dictation and collects every event type and error, and the warnings it caused.
async function collect(recognition) {
  const types = [];
  const errors = [];
  for (const type of ["start", "audiostart", "speechstart", "result", "error", "speechend", "audioend", "end"]) {
    recognition.addEventListener(type, (e) => {
      types.push(type === "result" ? `result:${e.transcript}` : type);
      if (type === "error") errors.push([e.error, e.message]);
    });
  }
  await next(recognition, "end");
  return { types, errors };
}

const line = (object) => `printf '%s\\n' '${JSON.stringify(object)}'`;
const speechLines = [
  { type: "start" },
  { type: "audiostart" },
  { type: "speechstart" },
  { type: "result", transcript: "one", final: true, confidence: 0.5 },
  { type: "result", transcript: "two", final: true, confidence: 0.5 },
  { type: "speechend" },
  { type: "audioend" },
  { type: "end" },
];
const fullRun = speechLines.map(line).join("\n");

// The library's own file, for the hosts that the exit rows start.
const library = require.resolve("..");
// A host that starts a hung request and a hung dictation on the fakes in `dir`, waits until
// both helpers run, and then ends as `how` says.
function hostScript(dir, how) {
  return `
const zuvo = require(${JSON.stringify(library)});
const fs = require("node:fs");
zuvo.bluetooth.status({ path: ${JSON.stringify(dir)}, timeout: 0 }).catch(() => {});
zuvo.dictation({ path: ${JSON.stringify(dir)} });
const wait = setInterval(() => {
  const pids = fs.existsSync(${JSON.stringify(`${dir}/pids`)}) ? fs.readFileSync(${JSON.stringify(`${dir}/pids`)}, "utf8") : "";
  if (pids.split("\\n").filter(Boolean).length < 2) return;
  clearInterval(wait);
  ${how}
}, 20);`;
}

async function runHost(script) {
  const host = spawn(process.execPath, ["-e", script], { stdio: ["ignore", "ignore", "pipe"] });
  let stderr = "";
  host.stderr.on("data", (d) => (stderr += d));
  const [status, signal] = await new Promise((resolve) => host.on("close", (s, sig) => resolve([s, sig])));
  return { status, signal, stderr };
}

const rows = [
  {
    name: "a zuvo-system that writes without end is killed at the line cap",
    fakes: { "zuvo-system": "exec yes 0123456789abcdef0123456789abcdef" },
    async run({ dir }) {
      const began = process.memoryUsage().rss;
      await rejectsWith(bluetooth.status({ path: dir }), {
        code: "too-long", status: null, signal: "SIGKILL", message: /^zuvo-system wrote more than 16 MiB, more than an answer can be, and was killed\.$/,
      });
      // The default cap holds memory to about its own size, not what the helper could write.
      assert.ok(process.memoryUsage().rss - began < 256 * 1024 * 1024, "the host grew by more than 256 MiB");
      await rejectsWith(bluetooth.status({ path: dir, maxLineBytes: 1000 }), { code: "too-long", message: /more than 1000 bytes/ });
    },
  },
  {
    name: "a zuvo-speech that writes a line without end is killed at the line cap",
    fakes: { "zuvo-speech": `${line({ type: "start" })}\nexec cat /dev/zero` },
    async run({ dir }) {
      const { types, errors } = await collect(dictation({ path: dir, maxLineBytes: 64 * 1024 }));
      assert.deepEqual(types, ["start", "error", "end"]);
      assert.equal(errors[0][0], "helper-failed");
      assert.match(errors[0][1], /^zuvo-speech wrote more than 65536 bytes without ending its line/);
    },
  },
  {
    name: "a hung zuvo-system times out and is killed",
    fakes: { "zuvo-system": "exec sleep 1000" },
    async run({ dir }) {
      const began = Date.now();
      await rejectsWith(bluetooth.status({ path: dir, timeout: 300 }), {
        code: "timed-out", status: null, signal: "SIGKILL", message: "zuvo-system gave no answer within 0.3 s and was killed.",
      });
      assert.ok(Date.now() - began < 3000, "the timeout was not kept");
      // configure() sets it for every call.
      zuvo.configure({ timeout: 200 });
      try {
        await rejectsWith(bluetooth.status({ path: dir }), { code: "timed-out" });
      } finally {
        zuvo.configure({});
      }
    },
  },
  {
    name: "helpers still running when the host exits are killed",
    fakes: { "zuvo-system": "exec sleep 1000", "zuvo-speech": "exec sleep 1000" },
    async run({ dir }) {
      const host = await runHost(hostScript(dir, "process.exit(0);"));
      assert.deepEqual([host.status, host.signal, host.stderr], [0, null, ""]);
      assert.equal(pidsIn(dir).length, 2);
    },
  },
  {
    name: "helpers still running when SIGTERM ends the host are killed, and the host still ends by it",
    fakes: { "zuvo-system": "exec sleep 1000", "zuvo-speech": "exec sleep 1000" },
    async run({ dir }) {
      const host = await runHost(hostScript(dir, 'process.kill(process.pid, "SIGTERM");'));
      assert.deepEqual([host.status, host.signal, host.stderr], [null, "SIGTERM", ""]);
      assert.equal(pidsIn(dir).length, 2);
    },
  },
  {
    name: "a host with its own SIGTERM listener keeps its helpers until it exits",
    fakes: { "zuvo-system": "exec sleep 1000", "zuvo-speech": "exec sleep 1000" },
    async run({ dir }) {
      const host = await runHost(hostScript(dir, `
  process.on("SIGTERM", () => setTimeout(() => {
    const alive = pids.split("\\n").filter(Boolean).every((pid) => {
      try { process.kill(Number(pid), 0); return true; } catch { return false; }
    });
    process.stderr.write(alive ? "alive" : "killed");
    process.exit(0);
  }, 200));
  process.kill(process.pid, "SIGTERM");`));
      assert.deepEqual([host.status, host.signal, host.stderr], [0, null, "alive"]);
    },
  },
  {
    name: "throwing and rejecting listeners are reported, and dispatch goes on to the end",
    fakes: { "zuvo-speech": fullRun },
    async run({ dir }) {
      const warnings = [];
      const onWarning = (w) => warnings.push(w);
      process.on("warning", onWarning);
      try {
        const recognition = dictation({ path: dir });
        recognition.onresult = (e) => {
          throw new Error(`handler: ${e.transcript}`);
        };
        recognition.addEventListener("result", () => {
          throw new Error("listener");
        });
        const once = { handleEvent: () => Promise.reject(new Error("async")) };
        recognition.addEventListener("speechend", once);
        const removed = () => {
          throw new Error("removed");
        };
        recognition.addEventListener("start", removed);
        recognition.removeEventListener("start", removed);
        const { types, errors } = await collect(recognition);
        assert.deepEqual(types, ["start", "audiostart", "speechstart", "result:one", "result:two", "speechend", "audioend", "end"]);
        assert.deepEqual(errors, []);
        await sleep(50);
      } finally {
        process.off("warning", onWarning);
      }
      // Warnings come on the next tick, a rejection's a little later: the set is what counts.
      assert.deepEqual(
        warnings.map((w) => `${w.name}: ${w.message}`).sort(),
        [
          ["ZuvoListenerError", 'A listener of the dictation\'s "result" event threw: handler: one'],
          ["ZuvoListenerError", 'A listener of the dictation\'s "result" event threw: listener'],
          ["ZuvoListenerError", 'A listener of the dictation\'s "result" event threw: handler: two'],
          ["ZuvoListenerError", 'A listener of the dictation\'s "result" event threw: listener'],
          ["ZuvoListenerError", 'A listener of the dictation\'s "speechend" event threw: async'],
        ].map(([name, message]) => `${name}: ${message}`).sort(),
      );
      assert.ok(warnings.every((w) => w.cause instanceof Error));
    },
  },
  {
    name: "a zuvo-speech that writes its end and does not exit is killed after a short grace",
    fakes: { "zuvo-speech": `${fullRun}\nexec sleep 1000` },
    async run({ dir }) {
      const began = Date.now();
      const { types, errors } = await collect(dictation({ path: dir }));
      assert.deepEqual(types.slice(-3), ["speechend", "audioend", "end"]);
      assert.deepEqual(errors, []);
      assert.ok(Date.now() - began < 5000, "the run did not settle");
    },
  },
  {
    name: "errors a host can tell apart by their code",
    fakes: {
      "zuvo-system": [
        'case "$1 $2" in',
        `"bluetooth status") ${line({ on: "yes" })} ;;`,
        '"bluetooth on") echo "hello" ;;',
        `"bluetooth off") ${line({ on: true })}; ${line({ on: true })} ;;`,
        `"appearance status") ${line({ error: "no-access" })}; exit 1 ;;`,
        `"appearance dark") ${line({ dark: true, extra: 1 })} ;;`,
        '"brightness status") exit 3 ;;',
        "esac",
      ].join("\n"),
    },
    async run({ dir, home }) {
      const opts = { path: dir };
      await rejectsWith(bluetooth.status(opts), {
        code: "bad-answer", status: 0, message: "zuvo-system gave an answer that does not match its schema (on: not a boolean) and exited with status 0.",
      });
      await rejectsWith(bluetooth.set(true, opts), { code: "bad-answer", status: 0, message: /not JSON/ });
      await rejectsWith(bluetooth.set(false, opts), { code: "bad-answer", status: 0, message: /no single line/ });
      await rejectsWith(zuvo.appearance.set("dark", opts), { code: "bad-answer", message: /\(extra: not allowed\)/ });
      await rejectsWith(zuvo.appearance.status(opts), { code: "helper-error", status: 1, message: "no-access" });
      await rejectsWith(zuvo.brightness.status(opts), { code: "helper-failed", status: 3, message: "zuvo-system gave no answer and exited with status 3." });

      const empty = home.at("empty");
      fs.mkdirSync(empty);
      await rejectsWith(bluetooth.status({ path: empty }), { code: "not-found", status: null, message: `zuvo-system was not found in ${empty}.` });

      // Found and executable, but the system cannot start it.
      const broken = home.at("broken");
      fs.mkdirSync(broken);
      fs.writeFileSync(path.join(broken, "zuvo-system"), "#!/nonexistent/interpreter\n");
      fs.chmodSync(path.join(broken, "zuvo-system"), 0o755);
      await rejectsWith(bluetooth.status({ path: broken }), {
        code: "helper-failed", status: null, signal: null, message: /^zuvo-system could not be started: /,
      });
    },
  },
  {
    name: "a relative path is resolved against the host's folder once, and what was found there runs",
    fakes: {},
    async run({ home }) {
      writeFakes(home.at("host/rel"), { "zuvo-system": line({ on: true }) });
      writeFakes(home.at("other/rel"), { "zuvo-system": line({ on: false }) });
      const before = process.cwd();
      process.chdir(home.at("host"));
      try {
        assert.deepEqual(await bluetooth.status({ path: "rel", cwd: home.at("other") }), { on: true });
        assert.equal(zuvo.findHelper("zuvo-system", { path: "rel" }), home.at("host/rel/zuvo-system"));
      } finally {
        process.chdir(before);
      }
      assert.deepEqual(pidsIn(home.at("other/rel")), []);
      await assertNoneRunning([home.at("host/rel")]);
    },
  },
];

for (const row of rows) {
  test(row.name, { timeout: 10000 }, async (t) => {
    const home = scratchHome(t);
    const dir = home.at("fakes");
    writeFakes(dir, row.fakes);
    await row.run({ dir, home, t });
    const pids = await assertNoneRunning([dir]);
    if (Object.keys(row.fakes).length > 0) assert.ok(pids.length > 0, "no fake helper ran");
  });
}
