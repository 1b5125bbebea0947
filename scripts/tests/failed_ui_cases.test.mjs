// The failed UI cases are named from each runner's own output, once each, and a run
// with no failed case names none.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { join, dirname } from "node:path";
import { fileURLToPath } from "node:url";

const script = join(dirname(fileURLToPath(import.meta.url)), "..", "failed-ui-cases.mjs");
const named = (log) => spawnSync(process.execPath, [script], { input: log, encoding: "utf8" }).stdout.trim();

test("each runner's failed cases are named once, in the order they failed", () => {
  const log = [
    " ✓ tests/unit/dates.test.ts (12 tests) 30ms",
    " ❯ tests/unit/drafts.test.ts (4 tests | 1 failed) 41ms",
    "   × a draft survives a reload",
    "\x1b[31m FAIL \x1b[39m tests/unit/drafts.test.ts > drafts > a draft survives a reload",
    "AssertionError: expected 'a' to be 'b'",
    " FAIL  tests/unit/drafts.test.ts > drafts > a draft survives a reload",
    "ok   the sign-in screen",
    "FAIL a held note under the timeline: the newest message stays above it",
    "  Error: the bubble moved by 3 px",
    "      at check (chat_cases.mjs:300:11)",
    "screens: 128 passed, 1 failed",
    "ok  webkit: the chat list",
    "FAIL webkit: a sticker moves",
    "  TimeoutError: no frame",
    "webkit: 10 passed, 1 failed",
  ].join("\n");
  assert.equal(named(log), [
    "tests/unit/drafts.test.ts > drafts > a draft survives a reload",
    "a held note under the timeline: the newest message stays above it",
    "webkit: a sticker moves",
  ].join("; "));
});

test("a run whose failure named no case names none, and a long list is cut", () => {
  for (const log of ["", "src/app.ts(3,1): error TS2304: Cannot find name 'x'.\n", "screens: 129 passed, 0 failed\n"]) {
    assert.equal(named(log), "");
  }
  const many = Array.from({ length: 15 }, (_, i) => `FAIL case ${i}`).join("\n");
  const out = named(many);
  assert.match(out, /^case 0; case 1; .*case 11; and 3 more$/);
});
