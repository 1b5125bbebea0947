import path from "node:path";
import { describe, expect, it } from "vitest";
import { Linter, type Linter as L } from "eslint";
import tseslint from "typescript-eslint";
// @ts-expect-error plain JavaScript module without types
import { rule } from "../../eslint/boundaries.js";

const src = path.resolve(import.meta.dirname, "../../src");
const linter = new Linter({ configType: "flat" });
const config: L.Config[] = [{
  files: ["**/*.ts", "**/*.tsx"],
  languageOptions: { parser: tseslint.parser },
  plugins: { vy: { rules: { boundaries: rule } } },
  rules: { "vy/boundaries": "error" },
}];

function problems(file: string, code: string): string[] {
  return linter.verify(code, config, { filename: path.join(src, file) }).map((m) => m.message);
}

describe("layer boundaries", () => {
  it.each([
    ["app/main_shell.tsx", 'import { chatState } from "../features/chat";'],
    ["features/chat_list/store/chat_list.ts", 'import { chatState } from "../../chat";'],
    ["features/chat/screen/chat_pane.tsx", 'import { chatStore } from "../store/chat_store";'],
    ["features/chat/screen/chat_pane.tsx", 'import { useTranslator } from "../../../i18n/i18n";'],
    ["app/app_root.tsx", 'const m = import("../features/settings/lazy");'],
    ["ui/pieces.tsx", 'import { frameKind } from "./frame";'],
    ["app/main_shell.tsx", 'import { x } from "react";'],
  ])("lets %s use %s", (file, code) => {
    expect(problems(file, code)).toEqual([]);
  });

  it.each([
    ["app/main_shell.tsx", 'import { chatStore } from "../features/chat/store/chat_store";', "through its index"],
    ["features/command_palette/screen/command_palette.tsx", 'import { Avatar } from "../../chat/parts/avatar";', "through its index"],
    ["features/chat/index.ts", 'export { Composer } from "../composer/screen/composer";', "through its index"],
    ["app/app_root.tsx", 'import { SettingsScreen } from "../features/settings/lazy";', "only with import()"],
    ["ui/pieces.tsx", 'import { chatStore } from "../features/chat";', "shared"],
    ["theme/look.ts", 'import { x } from "../app/main_shell";', "shared"],
    ["features/chat/screen/chat_pane.tsx", 'import { x } from "../../../app/main_shell";', "may not import from the app"],
  ])("refuses %s using %s", (file, code, why) => {
    const found = problems(file, code);
    expect(found).toHaveLength(1);
    expect(found[0]).toContain(why);
  });
});
