// Reads contract.json and checks it; shared by the generators of both sides
// (desktop/bridge/gen_contract.mjs for C++, ui/scripts/gen-contract.mjs for TypeScript).
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

export const contractPath = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "contract.json");

export const SCALARS = ["uuid", "string", "secret", "bool", "int", "int64", "uint32", "uint64", "number", "json", "null", "never"];

// The C++ type of each scalar, the whole numbers with their widths: the one table of
// every C++ generator, so that a type means the same in the model, the events and the
// program. `ns`: the namespace a generator outside murmelo::core names the type with;
// `zero`: a member's starting value; `program`: only the program's argument records
// hold it (the core's records have no member of that type).
export const CPP_SCALARS = {
  uuid: { cpp: "Uuid", ns: "murmelo::json::" },
  string: { cpp: "std::string" },
  secret: { cpp: "SecretText", ns: "murmelo::core::", program: true },
  bool: { cpp: "bool", zero: "false" },
  int: { cpp: "std::int32_t", zero: "0" },
  int64: { cpp: "std::int64_t", zero: "0" },
  uint32: { cpp: "std::uint32_t", zero: "0" },
  uint64: { cpp: "std::uint64_t", zero: "0" },
  number: { cpp: "double", program: true },
  json: { cpp: "boost::json::value", program: true },
};

// The C++ type of a scalar for the core's records, or undefined for a name that is none.
export function coreScalar(name) {
  const s = CPP_SCALARS[name];
  return s && !s.program ? s.cpp : undefined;
}

// The C++ type of a scalar for the program's records, qualified from outside murmelo::core.
export function programScalar(name) {
  const s = CPP_SCALARS[name];
  return s ? (s.ns ?? "") + s.cpp : undefined;
}

// A field's `default` (a JSON value) as the C++ starting value of its member, for a
// field of `type` (a scalar or an enumeration of `enums`); `enumerator` names an
// enumeration's value in C++ ((enum, text) => name) and `enumType` the enumeration's
// C++ type.
export function cppDefault(value, type, enums, { enumerator = (e, t) => t, enumType = (e) => e } = {}) {
  if (type in enums) return `${enumType(type)}::${enumerator(type, value)}`;
  if (type === "string") return JSON.stringify(value);
  if (type === "bool") return value ? "true" : "false";
  return String(value);
}
export const STATES = ["core", "pending", "link", "staging", "shell", "sink"];
const RUNS = ["task", "at_once", "dispatcher"];

// A type text as a tree: { list: T } for "T[]", { nullable: T } for "T?", { map: T } for
// "T{}" (an object keyed by id), else { name }.
export function parseType(text) {
  if (text.endsWith("?")) return { nullable: parseType(text.slice(0, -1)) };
  if (text.endsWith("[]")) return { list: parseType(text.slice(0, -2)) };
  if (text.endsWith("{}")) return { map: parseType(text.slice(0, -2)) };
  return { name: text };
}

// The name a type text ends in: "Message" for "Message[]?".
export function leafName(text) {
  const leaf = (n) => (n.name ? n.name : leaf(n.list ?? n.nullable ?? n.map));
  return leaf(parseType(text));
}

// A record's fields, whatever its form: { tag, variants: { value: fields } } lists each
// variant's fields after the tag key.
export function recordFields(rec) {
  if (rec.fields) return rec.fields;
  return Object.values(rec.variants).flat();
}

export function loadContract(file = contractPath) {
  const c = JSON.parse(fs.readFileSync(file, "utf8"));
  check(c);
  return c;
}

function fail(why) {
  throw new Error(`contract: ${why}`);
}

// A type names a primitive, an enumeration or a declared record; `loose` lets a field
// that never travels name a type of the program's own.
function checkType(c, text, where, loose = false, own = {}) {
  const name = leafName(text);
  if (SCALARS.includes(name) || name in c.enums || name in c.records || name in own || name === "ChatEvent") return;
  if (loose && /^[A-Z][A-Za-z0-9]*$/.test(name)) return;
  fail(`unknown type ${text} in ${where}`);
}

// A field's `default`, its member's starting value, is a value of its type: a text of
// its enumeration, a text, a flag or a whole number; a field that may be none or a
// list starts empty.
function checkDefault(c, f, where) {
  if (!("default" in f)) return;
  const t = parseType(f.type);
  const v = f.default;
  const ok = !t.name ? false
    : t.name in c.enums ? c.enums[t.name].includes(v)
    : t.name === "string" ? typeof v === "string"
    : t.name === "bool" ? typeof v === "boolean"
    : ["int", "int64", "uint32", "uint64"].includes(t.name) ? Number.isInteger(v) && (v >= 0 || t.name[0] !== "u")
    : false;
  if (!ok) fail(`bad default ${JSON.stringify(v)} of ${where}`);
}

// `own`: the records of the field's own section, which it may name too.
function checkFields(c, fields, where, seen = new Set(), own = {}) {
  for (const f of fields) {
    if (!/^[a-z][a-z0-9_]*$/.test(f.name)) fail(`bad field ${where}.${f.name}`);
    if (seen.has(f.name)) fail(`duplicate field ${where}.${f.name}`);
    seen.add(f.name);
    checkType(c, f.type, `${where}.${f.name}`, false, own);
    checkDefault(c, f, `${where}.${f.name}`);
    if (f.tristate && !parseType(f.type).nullable) fail(`three states of ${where}.${f.name}, which cannot be null`);
  }
}

// `catchAll`: per enumeration, the value its reader takes for a text it does not know.
function checkCatchAll(c) {
  for (const [name, value] of Object.entries(c.catchAll ?? {})) {
    if (!(name in c.enums)) fail(`catch-all of ${name}, which is no enumeration`);
    if (!c.enums[name].includes(value)) fail(`catch-all ${value} of ${name} is none of its values`);
  }
}

function checkRecords(c) {
  for (const [name, rec] of Object.entries(c.records)) {
    if (!/^[A-Z][A-Za-z0-9]*$/.test(name)) fail(`bad record name ${name}`);
    if (name in c.enums) fail(`record ${name} is also an enumeration`);
    if (Boolean(rec.fields) === Boolean(rec.variants)) fail(`record ${name} needs fields or variants`);
    if (rec.variants) {
      if (typeof rec.tag !== "string" || !rec.tag) fail(`record ${name} has variants but no tag`);
      if (rec.open) fail(`record ${name}: a record of variants cannot be open`);
      for (const [value, fields] of Object.entries(rec.variants)) checkFields(c, fields, `${name}.${value}`, new Set([rec.tag]));
    } else {
      checkFields(c, rec.fields, name);
    }
  }
}

// Every record is carried by a command, an event or another record in use.
function checkUsed(c) {
  const used = new Set();
  const visit = (text) => {
    const name = leafName(text);
    if (!(name in c.records) || used.has(name)) return;
    used.add(name);
    for (const f of recordFields(c.records[name])) visit(f.type);
  };
  for (const cmd of c.commands) {
    for (const a of cmd.args) visit(a.type);
    if (cmd.result !== null) visit(cmd.result);
  }
  for (const e of c.events) visit(e.payload);
  for (const e of c.chatEvents) for (const f of e.fields) visit(f.type);
  for (const name of Object.keys(c.records)) if (!used.has(name)) fail(`record ${name} is carried by nothing`);
}

// The bodies the core sends the service (requests), the service's answers only the
// core reads (answers) and what the core keeps in its own files (stored): records of
// fields that name the contract's types, never carried to the UI.
function checkServiceRecords(c) {
  const seen = new Set();
  for (const section of ["requests", "answers", "stored"]) {
    for (const [name, rec] of Object.entries(c[section] ?? {})) {
      if (!/^[A-Z][A-Za-z0-9]*$/.test(name)) fail(`bad ${section} name ${name}`);
      if (name in c.records || name in c.enums || seen.has(name)) fail(`${section} ${name} is also declared elsewhere`);
      seen.add(name);
      if (!Array.isArray(rec.fields)) fail(`${section} ${name} needs fields`);
      checkFields(c, rec.fields, name, new Set(), c[section]);
    }
  }
}

export function check(c) {
  if (typeof c.records !== "object" || c.records === null) fail("no records");
  checkRecords(c);
  checkServiceRecords(c);
  checkCatchAll(c);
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
    for (const f of e.fields) {
      checkType(c, f.type, `${e.kind}.${f.name}`);
      checkDefault(c, f, `${e.kind}.${f.name}`);
    }
    for (const f of e.unwritten ?? []) checkType(c, f.type, `${e.kind}.${f.name}`, true);
  }
  for (const e of c.events) checkType(c, e.payload, e.name);
  checkUsed(c);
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
