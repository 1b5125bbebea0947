// Reads contract.json and checks it; shared by the generators of both sides
// (desktop/bridge/gen_contract.mjs for C++, ui/scripts/gen-contract.mjs for TypeScript).
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

export const contractPath = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "contract.json");

export const SCALARS = ["uuid", "string", "secret", "bool", "int", "int64", "uint32", "uint64", "json", "null", "never"];
export const STATES = ["core", "pending", "link", "staging", "shell", "sink"];
const RUNS = ["task", "at_once", "dispatcher"];

// A type text as a tree: { list: T } for "T[]", { nullable: T } for "T?", else { name }.
export function parseType(text) {
  if (text.endsWith("?")) return { nullable: parseType(text.slice(0, -1)) };
  if (text.endsWith("[]")) return { list: parseType(text.slice(0, -2)) };
  return { name: text };
}

export function loadContract(file = contractPath) {
  const c = JSON.parse(fs.readFileSync(file, "utf8"));
  check(c);
  return c;
}

function fail(why) {
  throw new Error(`contract: ${why}`);
}

function checkType(c, text, where) {
  const t = parseType(text);
  const leaf = (n) => (n.name ? n.name : leaf(n.list ?? n.nullable));
  const name = leaf(t);
  if (SCALARS.includes(name) || name in c.enums || name === "ChatEvent") return;
  if (!/^[A-Z][A-Za-z0-9]*$/.test(name)) fail(`unknown type ${text} in ${where}`);
}

export function check(c) {
  const names = new Set();
  for (const cmd of c.commands) {
    if (!/^[a-z0-9_]{8,23}$/.test(cmd.name)) fail(`bad command name ${cmd.name}`);
    if (names.has(cmd.name)) fail(`duplicate command ${cmd.name}`);
    names.add(cmd.name);
    if (!RUNS.includes(cmd.runs)) fail(`bad runs ${cmd.name}`);
    if (!(String(cmd.owner) in c.owners)) fail(`owner ${cmd.owner} of ${cmd.name} has no name`);
    for (const s of cmd.state) if (!STATES.includes(s)) fail(`unknown state ${s} of ${cmd.name}`);
    const keys = new Set();
    for (const a of cmd.args) {
      if (!/^[a-z][A-Za-z0-9]*$/.test(a.name)) fail(`bad argument ${cmd.name}.${a.name}`);
      if (keys.has(a.name)) fail(`duplicate argument ${cmd.name}.${a.name}`);
      keys.add(a.name);
      checkType(c, a.type, `${cmd.name}.${a.name}`);
    }
    if (cmd.result !== null) checkType(c, cmd.result, `${cmd.name} result`);
  }
  const kinds = new Set();
  for (const e of c.chatEvents) {
    if (kinds.has(e.kind)) fail(`duplicate chat event ${e.kind}`);
    kinds.add(e.kind);
    for (const f of [...e.fields, ...(e.unwritten ?? [])]) checkType(c, f.type, `${e.kind}.${f.name}`);
  }
  const codes = new Set();
  for (const e of c.errors) {
    if (!/^[a-z0-9_]+(\.[a-z0-9_]+)*$/.test(e.code)) fail(`bad error code ${e.code}`);
    if (codes.has(e.code)) fail(`duplicate error code ${e.code}`);
    codes.add(e.code);
    if (typeof e.key !== "string" || !e.key) fail(`error code ${e.code} has no dictionary key`);
  }
}

// The value at a dotted key of a nested dictionary, or undefined.
export function lookupKey(dict, key) {
  let v = dict;
  for (const part of key.split(".")) {
    if (v === null || typeof v !== "object" || !(part in v)) return undefined;
    v = v[part];
  }
  return v;
}
