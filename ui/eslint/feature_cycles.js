// Features may lean on each other only one way: an import from one feature into another
// that can already reach back is refused, and the message names the whole loop. The
// graph is read from the features folder the linted file sits in (the file being linted
// counts as written, the others as they are on disk).
import fs from "node:fs";
import path from "node:path";
import ts from "typescript";

const SOURCE = /\.(tsx?|jsx?|mjs)$/;

function featuresRoot(file) {
  const parts = path.resolve(file).split(path.sep);
  const at = parts.lastIndexOf("features");
  if (at < 0 || at >= parts.length - 2) return null;
  return { root: parts.slice(0, at + 1).join(path.sep), feature: parts[at + 1] };
}

/** The feature a relative import of `file` lands in, or null outside the features. */
function featureOf(root, file, spec) {
  if (typeof spec !== "string" || !spec.startsWith(".")) return null;
  const rel = path.relative(root, path.resolve(path.dirname(file), spec)).split(path.sep);
  return rel[0] === ".." || rel[0] === "" ? null : rel[0];
}

function sourceFiles(dir, out = []) {
  for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
    const p = path.join(dir, e.name);
    if (e.isDirectory()) sourceFiles(p, out);
    else if (SOURCE.test(e.name)) out.push(p);
  }
  return out;
}

// One scan of a features folder per lint run: file -> the other features it imports.
const scans = new Map();
function scan(root) {
  let files = scans.get(root);
  if (files) return files;
  files = new Map();
  for (const feature of fs.readdirSync(root, { withFileTypes: true })) {
    if (!feature.isDirectory()) continue;
    for (const file of sourceFiles(path.join(root, feature.name))) {
      const { importedFiles } = ts.preProcessFile(fs.readFileSync(file, "utf8"), true, true);
      const to = new Set();
      for (const { fileName } of importedFiles) {
        const f = featureOf(root, file, fileName);
        if (f && f !== feature.name) to.add(f);
      }
      files.set(file, { feature: feature.name, to });
    }
  }
  scans.set(root, files);
  return files;
}

/** The shortest path of features from `from` to `to`, both included, or null. */
function pathBetween(graph, from, to) {
  const back = new Map([[from, null]]);
  const queue = [from];
  while (queue.length) {
    const at = queue.shift();
    if (at === to) {
      const out = [];
      for (let f = to; f !== null; f = back.get(f)) out.unshift(f);
      return out;
    }
    for (const next of graph.get(at) ?? []) {
      if (!back.has(next)) { back.set(next, at); queue.push(next); }
    }
  }
  return null;
}

export const rule = {
  meta: { type: "problem", schema: [], messages: { cycle: "features import each other in a cycle: {{loop}}" } },
  create(context) {
    const file = path.resolve(context.filename);
    const here = featuresRoot(file);
    if (!here) return {};
    const imports = [];
    const take = (node, spec) => {
      const to = featureOf(here.root, file, spec);
      if (to && to !== here.feature) imports.push({ node, to });
    };
    return {
      ImportDeclaration(n) { take(n, n.source.value); },
      ExportNamedDeclaration(n) { if (n.source) take(n, n.source.value); },
      ExportAllDeclaration(n) { take(n, n.source.value); },
      ImportExpression(n) { if (n.source.type === "Literal") take(n, n.source.value); },
      "Program:exit"() {
        if (!imports.length) return;
        const graph = new Map();
        const add = (a, b) => { if (!graph.has(a)) graph.set(a, new Set()); graph.get(a).add(b); };
        for (const [f, { feature, to }] of scan(here.root)) {
          if (f !== file) for (const b of to) add(feature, b);
        }
        for (const { to } of imports) add(here.feature, to);
        const told = new Set();
        for (const { node, to } of imports) {
          const back = pathBetween(graph, to, here.feature);
          if (!back || told.has(to)) continue;
          told.add(to);
          context.report({ node, messageId: "cycle", data: { loop: [here.feature, ...back].join(" → ") } });
        }
      },
    };
  },
};
