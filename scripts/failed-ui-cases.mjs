// Names the UI cases that failed, from what `npm test` printed (read from standard
// input), on one line: a record that keeps only the tail of a long run still says which
// case to look at. Prints nothing when no runner named one (a build or lint that failed
// says so itself, just above).
import { readFileSync } from "node:fs";

const most = 12;
const text = readFileSync(0, "utf8").replace(/\x1b\[[0-9;]*m/g, "");
const names = [];
for (const line of text.split("\n")) {
  // vitest: " FAIL  tests/unit/x.test.ts > group > case"; the screen and WebKit runners:
  // "FAIL <case>" and "FAIL webkit: <case>", their stack indented below.
  const m = /^\s*FAIL\s+(.+?)\s*$/.exec(line);
  if (m && !names.includes(m[1])) names.push(m[1]);
}
if (names.length) {
  const shown = names.slice(0, most);
  const rest = names.length - shown.length;
  console.log(shown.join("; ") + (rest > 0 ? `; and ${rest} more` : ""));
}
