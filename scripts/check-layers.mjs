#!/usr/bin/env node
// The layer check: the includes of the C++ tree against the layers it is cut into.
//   - core/src: a module is a top folder, or a folder under chat/ or e2e_engine/ (the
//     files right in e2e_engine/ are the engine's own module). A module includes only
//     modules its CMake targets link (directly, or through what those link publicly),
//     and no two modules include each other through any chain; nor do two top folders
//     (chat/ never includes e2e_engine/: the engine is reached through its port).
//     Storage both use sits in top folders of its own below them (history_store/, the
//     decrypted messages the engine writes within a pass and the features read), which
//     the same rule keeps from including either. Of chat/, the engine uses only the
//     chat state and the file machinery (chat/state/, chat/files/). A forward
//     declaration of a record another module defines counts as an include of it.
//     A core library links only project libraries its own sources include from.
//   - desktop: shell < config < platform, prefs < bridge < notify, links, updater <
//     commands < program; a folder includes only folders of a lower rank.
//   - base includes nothing of the other layers; e2e includes only base; core never
//     includes desktop.
// Prints every breach with the file and the include, and exits 1 when there is one.
// Tests are left out: they may reach into any module they test.
// Usage: node scripts/check-layers.mjs [tree]; the tree is this checkout unless given.
import { readFileSync, readdirSync, statSync, existsSync } from "node:fs";
import { join, relative, dirname, resolve, basename, extname } from "node:path";
import { fileURLToPath } from "node:url";

// The tree to check: this checkout, or the folder given (the check's own tests run it on
// small trees of their own).
const top = process.argv[2] ? resolve(process.argv[2]) : join(dirname(fileURLToPath(import.meta.url)), "..");
// The lists below of what is still to go name this checkout's files; another tree has none.
const thisTree = (entries) => new Set(process.argv[2] ? [] : entries);
const breaches = [];

function walk(dir, out = []) {
  for (const name of readdirSync(dir)) {
    const p = join(dir, name);
    if (statSync(p).isDirectory()) {
      if (name === "tests" || name === "fuzz" || name === "node_modules") continue;
      walk(p, out);
    } else {
      out.push(p);
    }
  }
  return out;
}

const includePattern = /^\s*#\s*include\s+"([^"]+)"/gm;
function includes(file) {
  const text = readFileSync(file, "utf8");
  return [...text.matchAll(includePattern)].map((m) => m[1]);
}
const isSource = (f) => /\.(h|cpp|inc)$/.test(f);

// --- core modules -------------------------------------------------------------------
const coreSrc = join(top, "core/src");
const nested = new Set(["chat", "e2e_engine"]);
const coreTops = new Set(readdirSync(coreSrc).filter((d) => statSync(join(coreSrc, d)).isDirectory()));

// The module of a path relative to core/src ("chat/files/download.h" -> "chat/files").
function coreModule(rel) {
  const parts = rel.split("/");
  if (!coreTops.has(parts[0])) return null;
  if (nested.has(parts[0]) && parts.length > 2) return `${parts[0]}/${parts[1]}`;
  return parts[0];
}

// CMake: the targets each module folder defines and what each links.
const linkCall = /\b(vy_add_library|target_link_libraries)\s*\(([^)]*)\)/g;
const targetsOf = new Map(); // module -> Set(target)
const links = new Map(); // target -> { public: Set, private: Set }
const libraries = new Map(); // target -> { dir, root, stems: Set } of every project library
function addLinks(target, kind, names) {
  if (!links.has(target)) links.set(target, { public: new Set(), private: new Set() });
  for (const n of names) links.get(target)[kind].add(n);
}
function readCMake(file, module) {
  const text = readFileSync(file, "utf8").replace(/#[^\n]*/g, "");
  for (const m of text.matchAll(linkCall)) {
    const words = m[2].split(/\s+/).filter(Boolean);
    const target = words.shift();
    if (m[1] === "vy_add_library") {
      if (module) {
        if (!targetsOf.has(module)) targetsOf.set(module, new Set());
        targetsOf.get(module).add(target);
      }
      // Without INCLUDE_ROOT a library's headers are included from its folder's parent.
      const library = { dir: dirname(file), root: dirname(dirname(file)), stems: new Set() };
      libraries.set(target, library);
      let kind = null;
      for (const w of words) {
        if (w === "LIBS") kind = "public";
        else if (w === "PRIVATE_LIBS") kind = "private";
        else if (/^[A-Z_]+$/.test(w)) kind = w;
        else if (kind === "SOURCES") library.stems.add(basename(w, extname(w)));
        else if (kind === "INCLUDE_ROOT") library.root = resolve(w.replace("${PROJECT_SOURCE_DIR}", top));
        else if (kind === "public" || kind === "private") addLinks(target, kind, [w]);
      }
    } else if (m[1] === "target_link_libraries") {
      let kind = "public";
      for (const w of words) {
        if (w === "PUBLIC" || w === "INTERFACE") kind = "public";
        else if (w === "PRIVATE") kind = "private";
        else addLinks(target, kind, [w]);
      }
    }
  }
}
for (const file of walk(join(top, "core/src")).filter((f) => f.endsWith("CMakeLists.txt"))) {
  readCMake(file, coreModule(relative(coreSrc, dirname(file)) + "/x"));
}
for (const layer of ["base", "e2e", "testing"]) {
  for (const file of walk(join(top, layer)).filter((f) => f.endsWith("CMakeLists.txt"))) readCMake(file, null);
}

// The targets a target can use: its own links, and what those link publicly.
const reachCache = new Map();
function reach(target) {
  if (reachCache.has(target)) return reachCache.get(target);
  const seen = new Set();
  const stack = [...(links.get(target)?.public ?? []), ...(links.get(target)?.private ?? [])];
  while (stack.length) {
    const t = stack.pop();
    if (seen.has(t)) continue;
    seen.add(t);
    for (const n of links.get(t)?.public ?? []) stack.push(n);
  }
  reachCache.set(target, seen);
  return seen;
}

// The records each core module defines, by name: a forward declaration of a record of
// another module names that module as an include of it would (only names one module
// alone defines are followed).
const definitionPattern = /^\s*(?:struct|class)\s+(\w+)(?:\s+final)?\s*(?::[^;{]*)?\{/gm;
const declarationPattern = /^\s*(?:struct|class)\s+(\w+)\s*;/gm;
const definedIn = new Map(); // name -> Set(module)
for (const file of walk(coreSrc).filter((f) => f.endsWith(".h"))) {
  const module = coreModule(relative(coreSrc, file));
  if (!module) continue;
  for (const m of readFileSync(file, "utf8").matchAll(definitionPattern)) {
    if (!definedIn.has(m[1])) definedIn.set(m[1], new Set());
    definedIn.get(m[1]).add(module);
  }
}
// The header that stands for a declared record: one of its module's that defines it.
const headerOf = new Map();
for (const file of walk(coreSrc).filter((f) => f.endsWith(".h"))) {
  for (const m of readFileSync(file, "utf8").matchAll(definitionPattern))
    if (!headerOf.has(m[1])) headerOf.set(m[1], relative(coreSrc, file));
}
// Declarations of a higher module's record still to go (the chat parts hand the file
// machinery's caches and limits on by pointer; the engine slot holds the link's state);
// the list only ever shrinks.
const declarationsToGo = thisTree([
  "chat/state/chat_parts.h declares UploadLimitsCell",
  "chat/state/chat_parts.h declares LockedMemoryCache",
  "chat/state/chat_parts.h declares FileStore",
  "e2e_engine/identity/engine_slot.h declares LinkState",
]);
const declarationsSeen = new Set();
function declaredRecords(file) {
  const out = [];
  const rel = relative(coreSrc, file);
  for (const m of readFileSync(file, "utf8").matchAll(declarationPattern)) {
    const modules = definedIn.get(m[1]);
    if (modules?.size !== 1) continue;
    const entry = `${rel} declares ${m[1]}`;
    if (declarationsToGo.has(entry)) declarationsSeen.add(entry);
    else out.push({ name: m[1], header: headerOf.get(m[1]) });
  }
  return out;
}
// What a file includes, a record it declares counting as its header.
function uses(file) {
  return [
    ...includes(file).map((inc) => ({ inc, why: inc })),
    ...declaredRecords(file).map((d) => ({ inc: d.header, why: `${d.header} (declares ${d.name})` })),
  ];
}

// The engine sits above the chat features and tells them what happened through the
// chat state's records and ports: of chat/ it uses the chat state and the file
// machinery (chat/files/: the upload, download and cache the encrypted files go
// through), nothing else.
const engineMayUse = ["chat/state/", "chat/files/"];
// The engine's uses of chat features still to go; the list only ever shrinks.
const engineUsesToGo = thisTree([
  "e2e_engine/files/encrypted_upload.cpp -> chat/sending/file_send.h",
  "e2e_engine/files/file_message.cpp -> chat/sending/file_send.h",
  "e2e_engine/files/file_message.cpp -> chat/pending/pending.h",
  "e2e_engine/files/file_message.cpp -> chat/sending/send.h",
  "e2e_engine/groups/groups.cpp -> chat/chat_list/refresh.h",
  "e2e_engine/groups/groups.cpp -> chat/conversation/conversation_fetch.h",
  "e2e_engine/groups/inbox_records.cpp -> chat/conversation/conversation_fetch.h",
  "e2e_engine/groups/joins.cpp -> chat/chat_list/refresh.h",
  "e2e_engine/groups/joins.cpp -> chat/conversation/conversation_fetch.h",
  "e2e_engine/link/new_computer.cpp -> chat/chat_list/refresh.h",
  "e2e_engine/road/road.cpp -> chat/chat_list/refresh.h",
  "e2e_engine/worker/encrypted_send.cpp -> chat/deletion/deletion.h",
]);

const engineUsesSeen = new Set();
const moduleEdges = new Map(); // module -> Map(module -> first "file -> include")
for (const file of walk(coreSrc).filter(isSource)) {
  const rel = relative(coreSrc, file);
  const from = coreModule(rel);
  for (const { inc, why } of uses(file)) {
    if (inc.startsWith("../") || inc.startsWith("./")) continue;
    const first = inc.split("/")[0];
    if (first === "shell" || first === "bridge" || first === "commands" || first === "program") {
      if (!coreTops.has(first)) breaches.push(`core includes the desktop: core/src/${rel} -> ${inc}`);
      continue;
    }
    const to = coreModule(inc);
    if (!to || to === from) continue;
    if (!moduleEdges.has(from)) moduleEdges.set(from, new Map());
    if (!moduleEdges.get(from).has(to)) moduleEdges.get(from).set(to, `core/src/${rel} -> ${why}`);
    if (from.split("/")[0] === "e2e_engine" && inc.startsWith("chat/") && !engineMayUse.some((p) => inc.startsWith(p)) &&
        !engineUsesToGo.has(`${rel} -> ${inc}`)) {
      breaches.push(`the engine uses a chat feature: core/src/${rel} -> ${why} (only chat/state and chat/files)`);
    }
    engineUsesSeen.add(`${rel} -> ${inc}`);
    const own = targetsOf.get(from) ?? new Set();
    const theirs = targetsOf.get(to) ?? new Set();
    const linked = [...own].some((t) => [...theirs].some((u) => reach(t).has(u)));
    if (theirs.size && !linked) {
      breaches.push(`core/src/${rel} includes ${why}, but ${from} does not link ${[...theirs].join(" or ")}`);
    }
  }
}

// A link is there for what the linking library includes: a core library that links a
// project library none of its sources include from (nor declare a record of) links it
// for nothing, and whoever used it through that link says so with a link of their own.
// In a folder of several libraries a file belongs to the library its name is a source
// of (qr.h to the one built from qr.cpp); a file no library names, to each of them.
function ownerStems(dir) {
  const stems = new Map(); // stem -> library
  for (const [t, l] of libraries) if (l.dir === dir) for (const stem of l.stems) stems.set(stem, t);
  return stems;
}
const stemOf = (file) => basename(file, extname(file));
function belongsTo(target, file) {
  const library = libraries.get(target);
  if (dirname(file) !== library.dir && !file.startsWith(library.dir + "/")) return false;
  const owner = ownerStems(library.dir).get(stemOf(file));
  return owner === undefined || owner === target;
}
function filesOf(target) {
  const { dir } = libraries.get(target);
  const out = [];
  const visit = (d) => {
    for (const name of readdirSync(d)) {
      const p = join(d, name);
      if (statSync(p).isDirectory()) {
        if (name !== "tests" && name !== "fuzz" && !existsSync(join(p, "CMakeLists.txt"))) visit(p);
      } else if (isSource(p) && belongsTo(target, p)) {
        out.push(p);
      }
    }
  };
  visit(dir);
  return out;
}
// Links of code generated at build time, which this check does not see: the events'
// records hold the model's.
const generatedLinks = new Set(["murmelo_events links murmelo_model"]);
for (const [target, library] of [...libraries].sort(([a], [b]) => a.localeCompare(b))) {
  if (!library.dir.startsWith(coreSrc + "/")) continue;
  const own = links.get(target);
  if (!own) continue;
  const used = new Set();
  for (const file of filesOf(target)) {
    for (const { inc } of uses(file)) {
      if (!inc || inc.startsWith("../") || inc.startsWith("./")) continue;
      for (const t of [...own.public, ...own.private]) {
        const l = libraries.get(t);
        if (l && !used.has(t) && belongsTo(t, join(l.root, inc))) used.add(t);
      }
    }
  }
  for (const t of [...own.public, ...own.private].sort()) {
    if (libraries.has(t) && !used.has(t) && t !== target && !generatedLinks.has(`${target} links ${t}`)) {
      breaches.push(`${relative(top, library.dir)}: ${target} links ${t}, which none of its sources include from`);
    }
  }
}

// A use that went stays off its list, so that it cannot come back unnoticed.
for (const entry of engineUsesToGo)
  if (!engineUsesSeen.has(entry)) breaches.push(`the engine no longer uses ${entry.split(" -> ")[1]} from ${entry.split(" -> ")[0]}: take it off engineUsesToGo`);
for (const entry of declarationsToGo)
  if (!declarationsSeen.has(entry)) breaches.push(`gone: ${entry}; take it off declarationsToGo`);

// Include cycles between core modules, and between the top folders of core/src: the
// engine sits above the chat features, which reach it only through the encryption port,
// so chat/ never includes e2e_engine/ (strongly connected components, Tarjan's).
const topEdges = new Map();
for (const [from, tos] of moduleEdges) {
  const a = from.split("/")[0];
  for (const [to, why] of tos) {
    const b = to.split("/")[0];
    if (a === b) continue;
    if (!topEdges.has(a)) topEdges.set(a, new Map());
    if (!topEdges.get(a).has(b)) topEdges.get(a).set(b, why);
  }
}
for (const [label, edges] of [["modules", moduleEdges], ["top folders of core/src", topEdges]]) {
  let counter = 0;
  const index = new Map();
  const low = new Map();
  const stack = [];
  const onStack = new Set();
  const strong = (v) => {
    index.set(v, counter);
    low.set(v, counter++);
    stack.push(v);
    onStack.add(v);
    for (const w of edges.get(v)?.keys() ?? []) {
      if (!index.has(w)) {
        strong(w);
        low.set(v, Math.min(low.get(v), low.get(w)));
      } else if (onStack.has(w)) {
        low.set(v, Math.min(low.get(v), index.get(w)));
      }
    }
    if (low.get(v) === index.get(v)) {
      const group = [];
      let w;
      do {
        w = stack.pop();
        onStack.delete(w);
        group.push(w);
      } while (w !== v);
      if (group.length > 1) {
        const inGroup = new Set(group);
        const ties = [];
        for (const a of group) {
          for (const [b, why] of edges.get(a) ?? []) if (inGroup.has(b)) ties.push(`    ${why}`);
        }
        breaches.push(`include cycle between the ${label} ${group.sort().join(", ")}:\n${ties.sort().join("\n")}`);
      }
    }
  };
  for (const v of [...edges.keys()].sort()) if (!index.has(v)) strong(v);
}

// --- desktop ------------------------------------------------------------------------
const desktopRank = {
  shell: 0, config: 1, platform: 2, prefs: 2, bridge: 3,
  notify: 4, links: 4, updater: 4, commands: 5, program: 6,
};
const desktop = join(top, "desktop");
for (const file of walk(desktop).filter(isSource)) {
  const rel = relative(desktop, file);
  const from = rel.split("/")[0];
  if (!(from in desktopRank)) continue;
  for (const inc of includes(file)) {
    const to = inc.split("/")[0];
    if (to === from || !(to in desktopRank)) continue;
    if (desktopRank[to] >= desktopRank[from]) breaches.push(`desktop/${rel} (${from}) includes ${inc} (${to})`);
  }
}

// --- the outer walls ----------------------------------------------------------------
const dirsOf = (layer) =>
  existsSync(join(top, layer, "src")) ? readdirSync(join(top, layer, "src")) : [];
const baseDirs = new Set(dirsOf("base"));
for (const [layer, allowed] of [["base", new Set()], ["e2e", baseDirs]]) {
  const own = new Set(dirsOf(layer));
  for (const file of walk(join(top, layer, "src")).filter(isSource)) {
    for (const inc of includes(file)) {
      const first = inc.split("/")[0];
      if (own.has(first) || allowed.has(first) || !inc.includes("/")) continue;
      if (coreTops.has(first) || first in desktopRank || inc.startsWith("vy/")) {
        breaches.push(`${relative(top, file)} includes ${inc}, outside what ${layer} may use`);
      }
    }
  }
}

if (breaches.length) {
  console.error(`check-layers: ${breaches.length} breach(es)`);
  for (const b of breaches) console.error(`  ${b}`);
  process.exit(1);
}
console.log("check-layers: every include keeps to its layer");
