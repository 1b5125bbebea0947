import tseslint from "typescript-eslint";
import reactHooks from "eslint-plugin-react-hooks";
import { rule as boundaries } from "./eslint/boundaries.js";
import { rule as featureCycles } from "./eslint/feature_cycles.js";

export default [
  {
    files: ["src/**/*.ts", "src/**/*.tsx"],
    languageOptions: { parser: tseslint.parser, parserOptions: { ecmaFeatures: { jsx: true } } },
    plugins: { vy: { rules: { boundaries, "feature-cycles": featureCycles } }, "react-hooks": reactHooks, "@typescript-eslint": tseslint.plugin },
    linterOptions: { reportUnusedDisableDirectives: "off" },
    rules: { "vy/boundaries": "error", "vy/feature-cycles": "error" },
  },
];
