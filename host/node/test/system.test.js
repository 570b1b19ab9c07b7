"use strict";
// Requests against the real zuvo-system, each on scratch XDG folders.
process.env.TZ = "Europe/Berlin";
const test = require("node:test");
const assert = require("node:assert/strict");
const { execFileSync } = require("node:child_process");
const fs = require("node:fs");
const path = require("node:path");
const zuvo = require("..");
const { bluetooth, appearance, brightness, calendar, pdfText, opensWith, ZuvoError, fromLocalText } = zuvo;
const { bin, scratchHome } = require("./support");

// Asserts that `promise` rejects with a ZuvoError carrying this message and exit status, and
// the code of the helper's own error line (status 1) or of a helper not found (status null).
async function rejectsWith(promise, message, status) {
  await assert.rejects(promise, (e) => {
    assert.ok(e instanceof ZuvoError, `not a ZuvoError: ${e}`);
    if (message instanceof RegExp) assert.match(e.message, message);
    else assert.equal(e.message, message);
    assert.equal(e.status, status);
    assert.equal(e.code, status === 1 ? "helper-error" : "not-found");
    return true;
  });
}

test("calendar: add, list, remove on a scratch store", async (t) => {
  const home = scratchHome(t);
  const opts = { path: bin, env: home.env };
  fs.mkdirSync(home.at("data/zuvo/calendars/personal"), { recursive: true });
  fs.writeFileSync(home.at("data/zuvo/calendars/personal/displayname"), "Personal\n");

  // Without the user's answer: nothing is read or written.
  assert.deepEqual(await calendar.status(opts), { access: "notDetermined" });
  await rejectsWith(calendar.events("2025-03-14T00:00", "2025-03-15T00:00", opts), "no-access", 1);

  home.answer("calendars=granted");
  assert.deepEqual(await calendar.status(opts), { access: "granted" });
  assert.deepEqual(await calendar.request(opts), { access: "granted" });
  assert.deepEqual(await calendar.calendars(opts), { calendars: ["Personal"], default: "Personal" });

  // A title that a shell would mangle, and Dates turned into local text.
  const title = `Lunch "A/B" & $(touch x) — café\nsecond line`;
  const start = new Date(2025, 2, 14, 12, 30, 45);
  const added = await calendar.add({ title, start, end: "2025-03-14T13:15", allDay: false, location: "Café" }, opts);
  assert.deepEqual(added, { calendar: "Personal", start: "2025-03-14T12:30", end: "2025-03-14T13:15" });
  await calendar.add({ title: "Holiday", start: "2025-03-14T00:00", end: "2025-03-15T00:00", allDay: true, calendar: "PERSONAL" }, opts);

  const { events } = await calendar.events(new Date(2025, 2, 14), "2025-03-15T00:00", opts);
  assert.deepEqual(events.map((e) => e.title), ["Holiday", title]);
  assert.deepEqual(events[1], {
    title, start: "2025-03-14T12:30", end: "2025-03-14T13:15", allDay: false, calendar: "Personal", location: "Café",
  });
  assert.equal(events[0].allDay, true);
  assert.equal(events[0].location, "");
  assert.equal(fromLocalText(events[1].start).getTime(), new Date(2025, 2, 14, 12, 30).getTime());

  const removal = { title, start: "2025-03-14T12:30", end: "2025-03-14T13:15", allDay: false };
  assert.deepEqual(await calendar.remove(removal, opts), { removed: 1 });
  assert.deepEqual(await calendar.remove(removal, opts), { removed: 0 });
  const after = await calendar.events("2025-03-14T00:00", "2025-03-15T00:00", opts);
  assert.deepEqual(after.events.map((e) => e.title), ["Holiday"]);
  assert.equal(fs.existsSync(path.join(home.dir, "x")), false);
});

test("calendar: the helper's own messages for bad requests", async (t) => {
  const home = scratchHome(t);
  const opts = { path: bin, env: home.env };
  home.answer("calendars=granted");
  fs.mkdirSync(home.at("data/zuvo/calendars/work"), { recursive: true });
  const event = { title: "Review", start: "tomorrow", end: "2025-03-14T10:00", allDay: false };
  await rejectsWith(calendar.add(event, opts), "Not a date and time: tomorrow", 1);
  await rejectsWith(calendar.events("2025-03-14T00:00", "", opts), "Not a date and time: ", 1);
  await rejectsWith(
    calendar.add({ ...event, start: "2025-03-14T09:00", calendar: "Home" }, opts),
    'There is no calendar called "Home" that Zuvo can add to.', 1,
  );
  // A Date that no local text can hold never reaches the helper.
  await assert.rejects(calendar.add({ ...event, start: new Date(NaN) }, opts), RangeError);
});

test("pdf-text reads a PDF made here and refuses what is not one", async (t) => {
  const home = scratchHome(t);
  const opts = { path: bin, env: home.env };
  const pdf = home.at("two pages.pdf");
  const ps = execFileSync("groff", ["-ms", "-Tps"], {
    input: ".PP\nFirst page of the report.\n.bp\n.PP\nSecond page.\n",
  });
  execFileSync("ps2pdf", ["-", pdf], { input: ps });

  const answer = await pdfText(pdf, opts);
  assert.equal(answer.pages, 2);
  assert.match(answer.text, /^First page of the report\.\n[^]*\n\nSecond page\./);
  // A relative path resolves against the working folder given.
  assert.deepEqual(await pdfText("two pages.pdf", { ...opts, cwd: home.dir }), answer);

  fs.writeFileSync(home.at("notes.pdf"), "not a PDF\n");
  await rejectsWith(pdfText(home.at("notes.pdf"), opts), "That PDF can't be read.", 1);
});

test("opens-with names the desktop's application, or none", async (t) => {
  const home = scratchHome(t);
  const opts = { path: bin, env: home.env };
  fs.mkdirSync(home.at("data/applications"), { recursive: true });
  fs.writeFileSync(
    home.at("data/applications/test-viewer.desktop"),
    "[Desktop Entry]\nType=Application\nName=Test Viewer\nExec=true %f\nMimeType=application/pdf;\n",
  );
  fs.writeFileSync(home.at("data/applications/mimeinfo.cache"), "[MIME Cache]\napplication/pdf=test-viewer.desktop;\n");
  assert.deepEqual(await opensWith(home.at("report.pdf"), opts), { app: "Test Viewer" });
  assert.deepEqual(await opensWith(home.at("data.zuvo-unknown-type"), opts), { app: "" });
});

test("settings answer without hardware, and errors carry message and status", async (t) => {
  const home = scratchHome(t);
  const opts = { path: bin, env: home.env };
  // No BlueZ: Bluetooth reads as off; no desktop: the appearance reads as light.
  assert.deepEqual(await bluetooth.status(opts), { on: false });
  assert.deepEqual(await bluetooth.set(false, opts), { on: false });
  assert.deepEqual(await appearance.status(opts), { dark: false });
  assert.deepEqual(await appearance.set("dark", opts), { dark: true });
  assert.deepEqual(await appearance.set("light", opts), { dark: false });
  // No built-in panel.
  const external = "This screen's brightness can't be set from Zuvo — an external display keeps its own.";
  await rejectsWith(brightness.status(opts), external, 1);
  await rejectsWith(brightness.set(40, opts), external, 1);
  await assert.rejects(brightness.set(40.5, opts), RangeError);
});

test("a request the helper does not know gives its usage line", async (t) => {
  const home = scratchHome(t);
  await rejectsWith(appearance.set("blue", { path: bin, env: home.env }), /^usage: zuvo-system bluetooth status\|on\|off \| /, 1);
});

test("an AbortSignal ends a request that is still waiting", async (t) => {
  const home = scratchHome(t);
  const controller = new AbortController();
  // Switching Bluetooth on polls the absent controller for seconds.
  const pending = bluetooth.set(true, { path: bin, env: home.env, signal: controller.signal });
  setTimeout(() => controller.abort(), 100);
  const began = Date.now();
  await assert.rejects(pending, { name: "AbortError" });
  assert.ok(Date.now() - began < 2000, "the helper was not ended");
  await assert.rejects(bluetooth.status({ path: bin, signal: controller.signal }), { name: "AbortError" });
});

test("the helpers are found by explicit folder, then installed folders, then PATH", async (t) => {
  const home = scratchHome(t);
  const empty = home.at("empty");
  fs.mkdirSync(empty);
  await rejectsWith(bluetooth.status({ path: empty, env: home.env }), `zuvo-system was not found in ${empty}.`, null);
  assert.equal(zuvo.findHelper("zuvo-system", { path: bin }), path.join(bin, "zuvo-system"));

  const installed = zuvo.installedFolders.find((f) => fs.existsSync(path.join(f, "zuvo-system")));
  if (installed) {
    t.diagnostic(`an installed zuvo-system in ${installed} comes before PATH`);
    assert.equal(zuvo.findHelper("zuvo-system", { env: { PATH: bin } }), path.join(installed, "zuvo-system"));
  } else {
    assert.equal(zuvo.findHelper("zuvo-system", { env: { PATH: `${empty}:${bin}` } }), path.join(bin, "zuvo-system"));
    assert.equal(zuvo.findHelper("zuvo-system", { env: { PATH: empty } }), undefined);
    // With the folder on PATH, a request needs no path option at all.
    assert.deepEqual(await bluetooth.status({ env: { ...home.env, PATH: bin } }), { on: false });
  }

  // Defaults set once apply to every call that does not give its own.
  zuvo.configure({ path: empty });
  t.after(() => zuvo.configure({}));
  await rejectsWith(bluetooth.status({ env: home.env }), `zuvo-system was not found in ${empty}.`, null);
  assert.deepEqual(await bluetooth.status({ path: bin, env: home.env }), { on: false });
});
