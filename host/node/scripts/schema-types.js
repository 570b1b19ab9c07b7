#!/usr/bin/env node
// Writes src/schema-types.ts from the JSON Schemas of the helpers' lines: one type per schema
// file, so that the library's types are the schemas' and cannot drift from them, and the shape
// of each line (its keys and their types) for checking the lines a helper writes at run time.
//
// The schemas are the repository's schemas/ folder when the package is built in the tree, else
// the package's own schemas/ (the copy that `npm pack` puts in, so that an unpacked tarball
// builds too); a first argument names another folder, a second another output file.
//
// It understands the part of JSON Schema those files use: "type" object (with
// "properties", "required", "additionalProperties": false), array ("items"), string,
// boolean, integer and number; "const" and string "enum". Keywords that only narrow a value
// (pattern, minimum, maxItems, if/then/else, ...) have no TypeScript form and are skipped.
// Any other keyword that shapes a type ($ref, oneOf, anyOf, allOf, a second type) stops the
// build, so nothing in a schema is silently left out.
"use strict";
const fs = require("node:fs");
const path = require("node:path");

const inTree = path.join(__dirname, "../../../schemas");
const packed = path.join(__dirname, "../schemas");
const schemas = path.resolve(
  process.argv[2] || (fs.existsSync(path.join(inTree, "error.json")) ? inTree : packed),
);
const out = path.resolve(process.argv[3] || path.join(__dirname, "../src/schema-types.ts"));

const narrowing = new Set([
  "$schema", "$id", "title", "description", "examples", "pattern", "minLength", "maxLength",
  "minimum", "maximum", "exclusiveMinimum", "exclusiveMaximum", "multipleOf", "minItems",
  "maxItems", "uniqueItems", "if", "then", "else", "format", "default",
]);
const shaping = new Set(["type", "properties", "required", "additionalProperties", "items", "const", "enum"]);

function fail(where, message) {
  throw new Error(`${where}: ${message}`);
}

// The schema without the keywords that only narrow a value: what the types promise, and what
// a line is checked for at run time.
function shapeOf(schema) {
  const shape = {};
  for (const key of ["type", "const", "enum", "required"]) if (key in schema) shape[key] = schema[key];
  if (schema.properties) {
    shape.properties = Object.fromEntries(Object.entries(schema.properties).map(([k, v]) => [k, shapeOf(v)]));
  }
  if (schema.items) shape.items = shapeOf(schema.items);
  return shape;
}

function typeOf(schema, where, indent) {
  for (const key of Object.keys(schema)) {
    if (!narrowing.has(key) && !shaping.has(key)) fail(where, `the keyword "${key}" has no type here`);
  }
  if ("const" in schema) return JSON.stringify(schema.const);
  if ("enum" in schema) {
    if (!schema.enum.every((v) => typeof v === "string")) fail(where, "an enum of other than strings");
    return schema.enum.map((v) => JSON.stringify(v)).join(" | ");
  }
  switch (schema.type) {
    case "string":
      return "string";
    case "boolean":
      return "boolean";
    case "integer":
    case "number":
      return "number";
    case "array":
      if (!schema.items) fail(where, "an array without items");
      return `Array<${typeOf(schema.items, `${where}/items`, indent)}>`;
    case "object": {
      if (schema.additionalProperties !== false) fail(where, "an object that allows other keys");
      const required = new Set(schema.required || []);
      const inner = `${indent}  `;
      const lines = Object.entries(schema.properties || {}).map(([name, property]) => {
        const doc = property.description ? `${inner}/** ${property.description.replace(/\*\//g, "* /")} */\n` : "";
        const optional = required.has(name) ? "" : "?";
        return `${doc}${inner}${JSON.stringify(name)}${optional}: ${typeOf(property, `${where}/${name}`, inner)};`;
      });
      for (const name of required) {
        if (!(name in (schema.properties || {}))) fail(where, `the required key "${name}" has no schema`);
      }
      return `{\n${lines.join("\n")}\n${indent}}`;
    }
    default:
      return fail(where, `the type ${JSON.stringify(schema.type)}`);
  }
}

// system/calendar-events.json -> CalendarEventsLine; speech/result.json -> SpeechResultLine;
// error.json -> ErrorLine.
function typeName(relative) {
  const parts = relative.replace(/\.json$/, "").split(path.sep);
  if (parts[0] === "system") parts.shift();
  return parts.join("-").split("-").map((w) => w[0].toUpperCase() + w.slice(1)).join("") + "Line";
}

function files(dir) {
  return fs.readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) return files(full);
    return entry.name.endsWith(".json") ? [full] : [];
  }).sort();
}

const found = files(schemas);
if (found.length === 0) fail(schemas, "no schemas");
const blocks = [];
const speech = [];
const shapes = [];
const shapeText = [];
for (const file of found) {
  const relative = path.relative(schemas, file);
  const schema = JSON.parse(fs.readFileSync(file, "utf8"));
  const name = typeName(relative);
  const doc = [schema.title, schema.description].filter(Boolean).join(": ").replace(/\*\//g, "* /");
  blocks.push(`/** ${doc} (schemas/${relative.split(path.sep).join("/")}) */\nexport type ${name} = ${typeOf(schema, relative, "")};\n`);
  if (relative.startsWith(`speech${path.sep}`)) speech.push(name);
  shapes.push(name);
  shapeText.push(`  ${name}: ${JSON.stringify(shapeOf(schema))},`);
}
if (speech.length === 0) fail(schemas, "no speech schemas");
blocks.push(`/** Any line of zuvo-speech. */\nexport type SpeechLine = ${speech.join(" | ")};\n`);
blocks.push(`/** What a line must hold: the keys and value types of its schema, without the keywords that
 * only narrow a value (patterns, ranges, ...). Every object allows no other keys. */
export interface LineShape {
  readonly type?: "object" | "array" | "string" | "boolean" | "integer" | "number";
  readonly properties?: { readonly [key: string]: LineShape };
  readonly required?: readonly string[];
  readonly items?: LineShape;
  readonly const?: unknown;
  readonly enum?: readonly string[];
}
`);
blocks.push(`/** The type of each line by its name. */\nexport interface LineTypes {\n${shapes.map((n) => `  ${n}: ${n};`).join("\n")}\n}\n`);
blocks.push(`/** The shape of each line by its name, to check a line against at run time. */
export const lineShapes = {\n${shapeText.join("\n")}\n} satisfies { readonly [Name in keyof LineTypes]: LineShape };\n`);

const text = `// Generated by scripts/schema-types.js from the schemas of the helpers' lines. Do not edit.\n\n${blocks.join("\n")}`;
fs.writeFileSync(out, text);
console.log(`${path.relative(process.cwd(), out)}: ${found.length} schemas`);
