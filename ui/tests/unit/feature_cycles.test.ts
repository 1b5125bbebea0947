import fs from "node:fs";
import path from "node:path";
import { describe, expect, it } from "vitest";
import { Linter, type Linter as L } from "eslint";
import tseslint from "typescript-eslint";
// @ts-expect-error plain JavaScript module without types
import { rule } from "../../eslint/feature_cycles.js";

// Two trees of three features: "looped" has a → b → c → a, "clean" only points down.
const fixtures = path.resolve(import.meta.dirname, "feature_cycles");
const linter = new Linter({ configType: "flat" });
const config: L.Config[] = [{
  files: ["**/*.ts", "**/*.tsx"],
  languageOptions: { parser: tseslint.parser },
  plugins: { vy: { rules: { "feature-cycles": rule } } },
  rules: { "vy/feature-cycles": "error" },
}];

function problems(file: string, code?: string): { message: string; line: number }[] {
  const filename = path.join(fixtures, file);
  const text = code ?? fs.readFileSync(filename, "utf8");
  return linter.verify(text, config, { filename }).map((m) => ({ message: m.message, line: m.line }));
}

describe("feature import cycles", () => {
  it.each([
    ["looped/features/a/index.ts", "a → b → c → a", 1],
    ["looped/features/b/index.ts", "b → c → a → b", 1],
    ["looped/features/c/screen/view.ts", "c → a → b → c", 2],
  ])("%s reports the loop it closes", (file, loop, line) => {
    expect(problems(file)).toEqual([{ message: `features import each other in a cycle: ${loop}`, line }]);
  });

  it("lets a tree that only points down pass, type imports included", () => {
    for (const f of ["a", "b", "c"]) expect(problems(`clean/features/${f}/index.ts`)).toEqual([]);
  });

  it("reads the file being linted as written, not as on disk", () => {
    // c reaching back up: a imports c directly, so the shortest loop is named.
    expect(problems("clean/features/c/index.ts", 'import { a } from "../a";\nexport const c = a;\n'))
      .toEqual([{ message: "features import each other in a cycle: c → a → c", line: 1 }]);
    // The last import of the loop taken out: the rest of the tree no longer closes it.
    expect(problems("looped/features/c/screen/view.ts", "export const c = 1;\n")).toEqual([]);
  });

  it("counts dynamic imports and reports one loop per imported feature", () => {
    const code = 'import { a } from "../a";\nimport type { A } from "../a";\nconst m = import("../b");\nexport const c = [a, m];\n';
    expect(problems("looped/features/c/index.ts", code).map((p) => p.line)).toEqual([1, 3]);
  });

  it("leaves files outside a features folder and imports within one feature alone", () => {
    expect(problems("looped/other.ts", 'import { a } from "./features/a";\n')).toEqual([]);
    expect(problems("looped/features/c/index.ts", 'export { c } from "./screen/view";\n')).toEqual([]);
  });
});
