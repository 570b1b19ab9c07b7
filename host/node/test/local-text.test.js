"use strict";
// A zone with daylight-saving changes, so that local and UTC fields differ.
process.env.TZ = "Europe/Berlin";
const test = require("node:test");
const assert = require("node:assert/strict");
const { toLocalText, fromLocalText } = require("..");

test("a Date becomes local text to the minute, dropping seconds", () => {
  const cases = [
    [new Date(2025, 2, 14, 9, 30, 0), "2025-03-14T09:30"],
    [new Date(2025, 2, 14, 23, 59, 59, 999), "2025-03-14T23:59"],
    [new Date(Date.UTC(2025, 6, 1, 22, 5)), "2025-07-02T00:05"],
    [new Date(Date.UTC(2025, 0, 1, 22, 5)), "2025-01-01T23:05"],
  ];
  for (const [date, text] of cases) assert.equal(toLocalText(date), text, String(date));
  assert.throws(() => toLocalText(new Date(NaN)), RangeError);
});

test("local text reads back as the same minute, at second 0", () => {
  const date = fromLocalText("2025-03-14T09:30");
  assert.equal(date.getTime(), new Date(2025, 2, 14, 9, 30).getTime());
  assert.equal(toLocalText(date), "2025-03-14T09:30");
  assert.equal(fromLocalText("2025-10-26T12:00").toISOString(), "2025-10-26T11:00:00.000Z");
  // Two-digit years are years, not 19xx.
  assert.equal(fromLocalText("0099-01-01T00:00").getFullYear(), 99);
  assert.equal(toLocalText(fromLocalText("0099-01-01T00:00")), "0099-01-01T00:00");
});

test("texts in any other form are refused", () => {
  for (const text of [
    "", "tomorrow", "2025-03-14", "2025-03-14 09:30", "2025-03-14T09:30:00", "2025-03-14T09:30Z",
    " 2025-03-14T09:30", "2025-3-14T09:30", "2025-13-01T00:00", "2025-04-31T00:00",
    "2025-02-29T00:00", "2025-03-14T24:00", "2025-03-14T09:60",
  ]) {
    assert.throws(() => fromLocalText(text), RangeError, JSON.stringify(text));
  }
  assert.equal(toLocalText(fromLocalText("2024-02-29T00:00")), "2024-02-29T00:00");
});
