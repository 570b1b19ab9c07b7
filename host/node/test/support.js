// What the tests share: the helpers the project built, scratch XDG folders, and a private
// PulseAudio server whose microphone hears what is played to its output.
"use strict";
const { execFile, spawn } = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { promisify } = require("node:util");

const run = promisify(execFile);

// The build tree's bin/ (scripts/test.sh builds it first); ZUVO_BIN names another.
const bin = process.env.ZUVO_BIN || path.resolve(__dirname, "../../../build/bin");

// Scratch home with its own XDG folders; removed when the test ends.
function scratchHome(t) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "zuvo-node-"));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const at = (...parts) => path.join(dir, ...parts);
  const env = {
    PATH: process.env.PATH,
    HOME: dir,
    XDG_CONFIG_HOME: at("config"),
    XDG_DATA_HOME: at("data"),
    XDG_CACHE_HOME: at("cache"),
    XDG_RUNTIME_DIR: dir,
    LANG: "C",
    TZ: process.env.TZ || "Europe/Berlin",
    GSETTINGS_BACKEND: "memory",
  };
  return {
    dir,
    at,
    env,
    // Records the user's answers as the helpers keep them: "calendars=granted", ...
    answer(...lines) {
      fs.mkdirSync(at("config/zuvo"), { recursive: true });
      fs.writeFileSync(at("config/zuvo/privacy"), lines.map((l) => `${l}\n`).join(""));
    },
  };
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Starts a private PulseAudio server in `dir`. Its `env` makes a helper a client of it.
async function startPulse(dir) {
  fs.mkdirSync(dir, { recursive: true });
  fs.writeFileSync(
    path.join(dir, "server.pa"),
    [
      `load-module module-native-protocol-unix auth-anonymous=1 socket=${dir}/native`,
      "load-module module-null-sink sink_name=fakespk rate=16000 channels=1 format=s16le norewinds=1",
      "load-module module-remap-source master=fakespk.monitor source_name=fakemic",
      "set-default-sink fakespk",
      "set-default-source fakemic",
      "",
    ].join("\n"),
  );
  const server = spawn(
    "pulseaudio",
    ["-n", "-F", path.join(dir, "server.pa"), "--daemonize=no", "--exit-idle-time=-1"],
    { env: { ...process.env, XDG_RUNTIME_DIR: dir, HOME: dir }, stdio: "ignore" },
  );
  const env = { PULSE_SERVER: `unix:${dir}/native`, PULSE_CLIENTCONFIG: "/dev/null" };
  const client = { env: { ...process.env, ...env } };
  for (let i = 0; ; i++) {
    try {
      await run("pactl", ["info"], client);
      break;
    } catch (e) {
      if (i === 100) {
        server.kill();
        throw new Error(`the private PulseAudio server did not start: ${e.message}`);
      }
      await sleep(100);
    }
  }
  return {
    env,
    // Resolves once the speech helper records from the microphone.
    async waitForCapture(application = "Zuvo Speech") {
      for (let i = 0; i < 200; i++) {
        const { stdout } = await run("pactl", ["list", "source-outputs"], client);
        if (stdout.includes(`application.name = "${application}"`)) return;
        await sleep(50);
      }
      throw new Error(`${application} never opened the microphone`);
    },
    // Plays a raw 16 kHz mono recording to the output that the microphone hears.
    async play(file) {
      await run("paplay", ["--raw", "--rate=16000", "--channels=1", "--format=s16le", file], client);
    },
    async stop() {
      const exited = new Promise((resolve) => server.once("exit", resolve));
      server.kill();
      await exited;
    },
  };
}

// Resolves with the event when `target` next dispatches `type`.
function next(target, type) {
  return new Promise((resolve) => target.addEventListener(type, resolve, { once: true }));
}

module.exports = { bin, scratchHome, startPulse, next, sleep };
