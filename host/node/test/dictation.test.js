"use strict";
// Dictation against the real zuvo-speech, PocketSphinx and a private PulseAudio server whose
// microphone hears a recording of "go forward ten meters".
const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { dictation, SpeechRecognition, SpeechRecognitionEvent, SpeechRecognitionErrorEvent } = require("..");
const { bin, scratchHome, startPulse, next } = require("./support");

const recording = "/usr/share/pocketsphinx/test/data/goforward.raw";
const kinds = ["start", "audiostart", "speechstart", "result", "speechend", "audioend", "error", "end"];

let pulse;
before(async () => {
  const { mkdtempSync } = require("node:fs");
  const dir = mkdtempSync(require("node:path").join(require("node:os").tmpdir(), "zuvo-node-pulse-"));
  pulse = await startPulse(dir);
});
after(async () => {
  await pulse?.stop();
});

// A dictation that may use speech, on scratch folders, as a client of the private server.
function listen(t, options = {}) {
  const home = scratchHome(t);
  home.answer("speech=granted");
  const recognition = dictation({ lang: "en-US", path: bin, env: { ...home.env, ...pulse.env }, ...options });
  const events = [];
  for (const type of kinds) recognition.addEventListener(type, (e) => events.push(e));
  const ended = next(recognition, "end");
  return { recognition, events, ended, types: () => events.map((e) => e.type) };
}

function assertGone(pid) {
  assert.throws(() => process.kill(pid, 0), { code: "ESRCH" }, `process ${pid} is still there`);
}

test("a plain run hears the recording, ends by itself and is reaped", async (t) => {
  const { recognition, events, ended, types } = listen(t);
  const fromHandlers = [];
  recognition.onresult = function (e) {
    assert.equal(this, recognition);
    fromHandlers.push(e.transcript);
  };
  recognition.onend = () => fromHandlers.push("end");
  await next(recognition, "audiostart");
  const pid = recognition.pid;
  await pulse.waitForCapture();
  await pulse.play(recording);
  await ended;

  assert.deepEqual(types(), ["start", "audiostart", "speechstart", "result", "speechend", "audioend", "end"]);
  const result = events[3];
  assert.ok(result instanceof SpeechRecognitionEvent);
  assert.equal(result.resultIndex, 0);
  assert.equal(result.results.length, 1);
  assert.equal(result.results[0].isFinal, true);
  assert.equal(result.results[0][0].transcript, result.transcript);
  assert.match(result.transcript, /forward/);
  assert.ok(result.confidence > 0 && result.confidence < 1, String(result.confidence));
  assert.deepEqual(fromHandlers, [result.transcript, "end"]);
  assertGone(pid);
  assert.throws(() => recognition.start(), { name: "InvalidStateError" });
});

test("a continuous run with interim results keeps the results so far until stop()", async (t) => {
  const { recognition, events, ended, types } = listen(t, { interim: true, continuous: true });
  await next(recognition, "audiostart");
  await pulse.waitForCapture();
  for (let phrase = 0; phrase < 2; phrase++) {
    const final = new Promise((resolve) =>
      recognition.addEventListener("result", function onResult(e) {
        if (!e.isFinal) return;
        recognition.removeEventListener("result", onResult);
        resolve(e);
      }),
    );
    await pulse.play(recording);
    await final;
  }
  recognition.stop();
  await ended;

  const all = types();
  assert.deepEqual(all.slice(0, 3), ["start", "audiostart", "speechstart"]);
  assert.deepEqual(all.slice(-3), ["speechend", "audioend", "end"]);
  assert.ok(!all.includes("error"));
  const results = events.filter((e) => e.type === "result");
  const finals = results.filter((e) => e.isFinal);
  assert.equal(finals.length, 2);
  assert.ok(results.length > finals.length, "no interim results");
  let finalsSoFar = 0;
  for (const e of results) {
    if (e.isFinal) finalsSoFar++;
    // Every final so far, then the partial phrase being heard.
    assert.equal(e.results.length, e.isFinal ? finalsSoFar : finalsSoFar + 1);
    assert.equal(e.resultIndex, e.results.length - 1);
    for (let i = 0; i < finalsSoFar; i++) assert.equal(e.results[i].isFinal, true);
    if (!e.isFinal) assert.equal(e.confidence, 0);
  }
  const last = finals[1].results;
  assert.match(last[0][0].transcript, /forward/);
  assert.match(last[1][0].transcript, /forward/);
  assert.deepEqual([...last].map((r) => r.item(0).transcript), [last[0][0].transcript, last[1][0].transcript]);
});

// Runs that end early: by abort(), by the host's AbortSignal, or by the helper's death.
// Each ends with an error, the closing events of what had started, and "end".
const endings = [
  {
    name: "abort() after speech",
    play: true,
    end: ({ recognition }) => recognition.abort(),
    error: ["aborted", "Recognition was aborted."],
    types: ["start", "audiostart", "speechstart", "error", "speechend", "audioend", "end"],
  },
  {
    name: "the AbortSignal before anything was heard",
    play: false,
    end: ({ controller }) => controller.abort(),
    error: ["aborted", "Recognition was aborted."],
    types: ["start", "audiostart", "error", "audioend", "end"],
  },
  {
    name: "a helper killed after speech",
    play: true,
    end: ({ recognition }) => process.kill(recognition.pid, "SIGKILL"),
    error: ["helper-failed", "zuvo-speech was ended by SIGKILL before its end."],
    types: ["start", "audiostart", "speechstart", "error", "speechend", "audioend", "end"],
  },
];

for (const c of endings) {
  test(`a run ended by ${c.name}`, async (t) => {
    const controller = new AbortController();
    const run = listen(t, { signal: controller.signal });
    const { recognition, events, ended, types } = run;
    await next(recognition, "audiostart");
    const pid = recognition.pid;
    await pulse.waitForCapture();
    let playing;
    if (c.play) {
      playing = pulse.play(recording);
      await next(recognition, "speechstart");
    }
    c.end({ recognition, controller });
    await ended;
    await playing;

    assert.deepEqual(types(), c.types);
    const error = events.find((e) => e.type === "error");
    assert.ok(error instanceof SpeechRecognitionErrorEvent);
    assert.deepEqual([error.error, error.message], c.error);
    assertGone(pid);
  });
}

test("runs that end before capture: the helper's error, or no helper at all", async (t) => {
  const unknown = listen(t, { lang: "xx-YY" });
  await unknown.ended;
  assert.deepEqual(unknown.types(), ["error", "audioend", "end"]);
  assert.deepEqual([unknown.events[0].error, unknown.events[0].message], [
    "language-not-supported", "No speech recogniser for xx-YY.",
  ]);

  const missing = listen(t, { path: "/nonexistent" });
  await missing.ended;
  assert.deepEqual(missing.types(), ["error", "end"]);
  assert.deepEqual([missing.events[0].error, missing.events[0].message], [
    "helper-failed", "zuvo-speech was not found in /nonexistent.",
  ]);

  const controller = new AbortController();
  controller.abort();
  const early = listen(t, { signal: controller.signal });
  await early.ended;
  assert.equal(early.recognition.pid, undefined);
  assert.deepEqual(early.types(), ["error", "end"]);
  assert.equal(early.events[0].error, "aborted");

  // The browser's way: configure, then start; stop() and abort() before start do nothing.
  const home = scratchHome(t);
  home.answer("speech=denied");
  const recognition = new SpeechRecognition({ path: bin, env: { ...home.env, ...pulse.env } });
  recognition.stop();
  recognition.abort();
  recognition.lang = "en-US";
  const errors = [];
  recognition.onerror = (e) => errors.push([e.error, e.message]);
  recognition.start();
  await next(recognition, "end");
  assert.deepEqual(errors, [["not-allowed", "Speech recognition permission was not granted."]]);
});
