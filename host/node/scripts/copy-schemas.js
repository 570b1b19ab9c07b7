#!/usr/bin/env node
// Run by `npm pack` (prepack): copies the repository's line schemas into the package, so that
// an unpacked tarball builds its types from the same schemas as the tree. Outside the tree
// (building again from an unpacked tarball) the copy already there is kept.
"use strict";
const fs = require("node:fs");
const path = require("node:path");

const inTree = path.join(__dirname, "../../../schemas");
const copy = path.join(__dirname, "../schemas");

if (fs.existsSync(path.join(inTree, "error.json"))) {
  fs.rmSync(copy, { recursive: true, force: true });
  fs.cpSync(inTree, copy, { recursive: true });
  console.log(`schemas/: copied from ${path.relative(process.cwd(), inTree)}`);
} else if (!fs.existsSync(path.join(copy, "error.json"))) {
  throw new Error(`no schemas: neither ${inTree} nor ${copy} holds them`);
}
