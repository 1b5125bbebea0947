// The layer check's rule on links, run on small trees of its own: a core library
// passes when its sources include from each project library it links, and fails on a
// link none of them include from.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, mkdirSync, writeFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, dirname } from "node:path";
import { spawnSync } from "node:child_process";
import { fileURLToPath } from "node:url";

const script = join(dirname(fileURLToPath(import.meta.url)), "..", "check-layers.mjs");
const root = "INCLUDE_ROOT ${PROJECT_SOURCE_DIR}/core/src";

// Writes the files into a new tree with the folders the check walks, runs the check on
// it and answers its exit status and what it printed.
function check(files) {
  const top = mkdtempSync(join(tmpdir(), "check-layers-"));
  try {
    for (const dir of ["core/src", "base/src", "e2e/src", "testing", "desktop"]) mkdirSync(join(top, dir), { recursive: true });
    const tree = {
      "core/src/b/CMakeLists.txt": `vy_add_library(murmelo_b SOURCES b.cpp ${root})`,
      "core/src/b/b.h": "#pragma once\nstruct Ball {\n  int n;\n};\n",
      "core/src/b/b.cpp": '#include "b/b.h"\n',
      "base/src/json/CMakeLists.txt": "vy_add_library(murmelo_json SOURCES json.cpp)",
      "base/src/json/json.h": "#pragma once\n",
      "core/src/c/CMakeLists.txt":
        `vy_add_library(murmelo_c_one SOURCES one.cpp ${root})\nvy_add_library(murmelo_c_two SOURCES two.cpp ${root})`,
      "core/src/c/one.h": "#pragma once\n",
      "core/src/c/two.h": "#pragma once\n",
      ...files,
    };
    for (const [path, text] of Object.entries(tree)) {
      mkdirSync(dirname(join(top, path)), { recursive: true });
      writeFileSync(join(top, path), text);
    }
    const run = spawnSync(process.execPath, [script, top], { encoding: "utf8" });
    return { status: run.status, output: run.stdout + run.stderr };
  } finally {
    rmSync(top, { recursive: true, force: true });
  }
}

const library = (libs) => ({ "core/src/a/CMakeLists.txt": `vy_add_library(murmelo_a SOURCES a.cpp ${libs} ${root})` });

test("a link passes when a source of the library includes from it", () => {
  const cases = [
    { name: "a source includes it", files: { ...library("LIBS murmelo_b"), "core/src/a/a.cpp": '#include "b/b.h"\n' } },
    { name: "only a header includes it",
      files: { ...library("PRIVATE_LIBS murmelo_b"), "core/src/a/a.h": '#pragma once\n#include "b/b.h"\n', "core/src/a/a.cpp": "" } },
    { name: "a header declares its record",
      files: { ...library("LIBS murmelo_b"), "core/src/a/a.h": "#pragma once\nstruct Ball;\n", "core/src/a/a.cpp": "" } },
    { name: "a base library's header is included",
      files: { ...library("LIBS murmelo_json"), "core/src/a/a.cpp": '#include "json/json.h"\n' } },
    { name: "the library of a folder of two that is included",
      files: { ...library("LIBS murmelo_c_two"), "core/src/a/a.cpp": '#include "c/two.h"\n' } },
  ];
  for (const c of cases) {
    const { status, output } = check(c.files);
    assert.equal(status, 0, `${c.name}:\n${output}`);
  }
});

test("a link fails when no source of the library includes from it", () => {
  const cases = [
    { name: "a public link", libs: "LIBS murmelo_b", source: "", unused: "murmelo_b" },
    { name: "a private link", libs: "PRIVATE_LIBS murmelo_b", source: "", unused: "murmelo_b" },
    { name: "one of two links", libs: "LIBS murmelo_json murmelo_b", source: '#include "json/json.h"\n', unused: "murmelo_b" },
    { name: "a base library", libs: "LIBS murmelo_json", source: '#include "b/b.h"\n', unused: "murmelo_json" },
    // two.h is the other library's of the folder.
    { name: "the other library of a folder of two", libs: "LIBS murmelo_c_one", source: '#include "c/two.h"\n',
      unused: "murmelo_c_one" },
  ];
  for (const c of cases) {
    const { status, output } = check({ ...library(c.libs), "core/src/a/a.cpp": c.source });
    assert.equal(status, 1, `${c.name}:\n${output}`);
    assert.match(output, new RegExp(`core/src/a: murmelo_a links ${c.unused}, which none of its sources include from`), c.name);
    assert.equal(output.match(/which none of its sources include from/g).length, 1, `${c.name}:\n${output}`);
  }
});
