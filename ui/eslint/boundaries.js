// Keeps the layers apart: a feature is reached only through its index (or, for its
// lazily loaded screens, its lazy module, and then only by import()); shared layers
// never reach up into the app or the features.
import path from "node:path";

const SRC = path.resolve(import.meta.dirname, "../src");
const SHARED = ["ipc", "i18n", "theme", "ui"];

function place(file) {
  const rel = path.relative(SRC, file).split(path.sep);
  if (rel[0] === "..") return null;
  if (rel[0] === "features") return { layer: "features", feature: rel[1], rest: rel.slice(2) };
  return { layer: rel.length > 1 ? rel[0] : "entry", feature: null, rest: rel.slice(1) };
}

export const rule = {
  meta: { type: "problem", schema: [], messages: { bad: "{{why}}" } },
  create(context) {
    const from = place(context.filename);
    if (!from) return {};
    function check(node, spec, dynamic) {
      if (typeof spec !== "string" || !spec.startsWith(".")) return;
      const to = place(path.resolve(path.dirname(context.filename), spec));
      if (!to) return;
      const report = (why) => context.report({ node, messageId: "bad", data: { why } });
      if (SHARED.includes(from.layer) && (to.layer === "features" || to.layer === "app" || to.layer === "entry")) {
        return report(`${from.layer}/ is shared: it may not import from ${to.layer}/`);
      }
      if (from.layer === "features" && (to.layer === "app" || to.layer === "entry")) {
        return report("a feature may not import from the app");
      }
      if (to.layer !== "features" || to.feature === from.feature) return;
      const entry = to.rest.join("/").replace(/\.(tsx?|js)$/, "");
      if (entry === "" || entry === "index") return;
      if (entry === "lazy") {
        if (!dynamic) report(`features/${to.feature}/lazy is loaded only with import()`);
        return;
      }
      report(`import features/${to.feature} through its index, not features/${to.feature}/${entry}`);
    }
    return {
      ImportDeclaration(n) { check(n, n.source.value, false); },
      ExportNamedDeclaration(n) { if (n.source) check(n, n.source.value, false); },
      ExportAllDeclaration(n) { check(n, n.source.value, false); },
      ImportExpression(n) { if (n.source.type === "Literal") check(n, n.source.value, true); },
    };
  },
};
