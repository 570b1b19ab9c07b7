"use strict";
// The generator of the library's types from the line schemas.
const test = require("node:test");
const assert = require("node:assert/strict");
const { spawnSync } = require("node:child_process");
const fs = require("node:fs");
const path = require("node:path");
const { scratchHome } = require("./support");

const generator = path.join(__dirname, "../scripts/schema-types.js");

function generate(t, schemas) {
  const home = scratchHome(t);
  for (const [name, schema] of Object.entries(schemas)) {
    fs.mkdirSync(path.dirname(home.at("schemas", name)), { recursive: true });
    fs.writeFileSync(home.at("schemas", name), JSON.stringify(schema));
  }
  const out = home.at("types.ts");
  const run = spawnSync(process.execPath, [generator, home.at("schemas"), out], { encoding: "utf8" });
  return { status: run.status, stderr: run.stderr, text: fs.existsSync(out) ? fs.readFileSync(out, "utf8") : "" };
}

const speechEnd = { type: "object", properties: { type: { const: "end" } }, required: ["type"], additionalProperties: false };

test("keys, optional keys, enums and arrays become one type per line", (t) => {
  const { status, text } = generate(t, {
    "speech/end.json": speechEnd,
    "system/calendar-list.json": {
      type: "object",
      properties: {
        names: { type: "array", items: { type: "string" }, maxItems: 3 },
        access: { type: "string", enum: ["granted", "denied"] },
        count: { type: "integer", minimum: 0 },
      },
      required: ["names", "access"],
      additionalProperties: false,
    },
  });
  assert.equal(status, 0);
  assert.match(text, /export type CalendarListLine = \{\n  "names": Array<string>;\n  "access": "granted" \| "denied";\n  "count"\?: number;\n\};/);
  assert.match(text, /export type SpeechLine = SpeechEndLine;/);
});

test("a schema the generator can't type in full stops the build", (t) => {
  const cases = [
    [{ oneOf: [{ type: "string" }, { type: "number" }] }, /system\/x\.json: the keyword "oneOf" has no type here/],
    [{ type: "object", properties: {}, additionalProperties: true }, /system\/x\.json: an object that allows other keys/],
    [{ type: "object", properties: { a: { $ref: "#/a" } }, additionalProperties: false }, /system\/x\.json\/a: the keyword "\$ref"/],
    [{ type: ["string", "null"] }, /system\/x\.json: the type \["string","null"\]/],
    [{ type: "object", properties: {}, required: ["a"], additionalProperties: false }, /the required key "a" has no schema/],
  ];
  for (const [schema, message] of cases) {
    const { status, stderr } = generate(t, { "speech/end.json": speechEnd, "system/x.json": schema });
    assert.notEqual(status, 0, JSON.stringify(schema));
    assert.match(stderr, message);
  }
});
