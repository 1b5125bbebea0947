// Writes the model's records from the records and enums of contract/contract.json: per
// header below, each enumeration with its json_enum and each record as a struct with
// its json_record, in the order given (a record after the records it holds).
//   model/<name>.gen.h  included by model/<name>.h, beside the hand-written functions
// A field's reading follows its declaration: "T?" is optional (absent or null give
// none), "optional" on a "T?" leaves the key out when none, "defaulted" takes an
// absent key as the member's starting value, anything else is required.
// Run at build time: node gen_model.mjs <contract.json> <output folder>.
import fs from "node:fs";
import path from "node:path";
import { loadContract, parseType } from "../../../contract/contract.mjs";

const [contractFile, outDir] = process.argv.slice(2);
const c = loadContract(contractFile);

const HEADERS = {
  "message.gen.h": {
    enums: ["MessageKind", "StickerFormat", "AttachmentKind", "AttachmentStatus"],
    records: ["ReplyPreview", "ForwardInfo", "Reaction", "PollOption", "Poll", "LinkPreview", "ThreadSummary",
      "Sticker", "Attachment", "Message"],
  },
};
// Enumerators whose text is no C++ name.
const ENUMERATORS = { "StickerFormat.static": "static_image" };
// Members whose C++ type says more than the contract type's usual one.
const MEMBER_TYPES = {
  "Poll.my_choices": "std::vector<std::uint8_t>",  // option indexes
  "Attachment.filename": "UntrustedText",
  "Attachment.content_type": "std::optional<UntrustedText>",
};

const SCALAR_CPP = {
  uuid: "Uuid", string: "std::string", bool: "bool", int: "std::int32_t", int64: "std::int64_t",
  uint32: "std::uint32_t", uint64: "std::uint64_t",
};
const ZERO = { bool: "false", int: "0", int64: "0", uint32: "0", uint64: "0" };

function fail(why) {
  throw new Error(`gen_model: ${why}`);
}

const enumerator = (en, text) => ENUMERATORS[`${en}.${text}`] ?? text;

function cppType(node, where) {
  if (node.nullable) return `std::optional<${cppType(node.nullable, where)}>`;
  if (node.list) return `std::vector<${cppType(node.list, where)}>`;
  if (node.map) fail(`${where}: a map has no model type yet`);
  const n = node.name;
  if (n in SCALAR_CPP) return SCALAR_CPP[n];
  if (n in c.enums || n in c.records) return n;
  fail(`${where}: no model type for ${n}`);
}

// `//` comment lines of an about text, wrapped at 90 columns.
function comment(text, indent = "") {
  if (!text) return [];
  const lines = [];
  let line = "";
  for (const word of text.split(/\s+/)) {
    if (line && indent.length + 3 + line.length + 1 + word.length > 90) {
      lines.push(`${indent}// ${line}`);
      line = word;
    } else {
      line = line ? `${line} ${word}` : word;
    }
  }
  if (line) lines.push(`${indent}// ${line}`);
  return lines;
}

function enumBlock(name) {
  const values = c.enums[name];
  if (!values) fail(`no enumeration ${name}`);
  const cpp = values.map((v) => enumerator(name, v));
  const pairs = values.map((v, i) => `{${name}::${cpp[i]}, "${v}"}`);
  return [
    `enum class ${name} { ${cpp.join(", ")} };`,
    `constexpr auto json_enum(json::Tag<${name}>) {`,
    `  return json::enumeration<${name}>("${name}", {`,
    ...pairs.map((p, i) => `      ${p}${i + 1 < pairs.length ? "," : "});"}`),
    "}",
  ];
}

function recordBlock(name, used) {
  const rec = c.records[name];
  if (!rec) fail(`no record ${name}`);
  if (!rec.fields || rec.open) fail(`${name}: only closed records of fields are generated`);
  const members = [];
  const specs = [];
  for (const f of rec.fields) {
    const where = `${name}.${f.name}`;
    const t = parseType(f.type);
    const leaf = t.nullable ?? t;
    if (leaf.name && leaf.name in c.records && !used.has(leaf.name)) fail(`${where}: ${leaf.name} is declared later`);
    const type = MEMBER_TYPES[where] ?? cppType(t, where);
    let init = "";
    if (!t.nullable && !t.list) {
      if (t.name in ZERO) init = ` = ${ZERO[t.name]}`;
      else if (t.name in c.enums) init = ` = ${t.name}::${enumerator(t.name, c.enums[t.name][0])}`;
    }
    const about = f.about ? `  // ${f.about}` : "";
    members.push(`  ${type} ${f.name}${init};${about}`);
    let spec;
    if (f.defaulted) {
      if (t.nullable || f.optional) fail(`${where}: a defaulted field is neither nullable nor left out`);
      spec = `json::defaulted("${f.name}", &${name}::${f.name})`;
    } else if (t.nullable) {
      spec = `json::optional("${f.name}", &${name}::${f.name})${f.optional ? ".omit_when_none()" : ""}`;
    } else {
      if (f.optional) fail(`${where}: only a nullable field is left out`);
      spec = `json::required("${f.name}", &${name}::${f.name})`;
    }
    specs.push(spec);
  }
  used.add(name);
  return [
    ...comment(rec.about),
    `struct ${name} {`,
    ...members,
    `  friend bool operator==(const ${name}&, const ${name}&) = default;`,
    "};",
    `constexpr auto json_record(json::Tag<${name}>) {`,
    `  return json::record("${name}",`,
    ...specs.map((s, i) => `                      ${s}${i + 1 < specs.length ? "," : ");"}`),
    "}",
  ];
}

fs.mkdirSync(path.join(outDir, "model"), { recursive: true });
for (const [file, { enums, records }] of Object.entries(HEADERS)) {
  const used = new Set();
  const blocks = [...enums.map(enumBlock), ...records.map((r) => recordBlock(r, used))];
  const body = blocks.map((b) => b.join("\n")).join("\n\n");
  const includes = ["json/json.h"];
  if (body.includes("UntrustedText")) includes.push("model/untrusted_text.h");
  const text = [
    `// Generated from contract/contract.json by core/src/model/gen_model.mjs; do not edit.`,
    "#pragma once",
    "",
    "#include <cstdint>",
    "#include <optional>",
    "#include <string>",
    "#include <vector>",
    "",
    ...includes.map((h) => `#include "${h}"`),
    "",
    "namespace murmelo::core {",
    "",
    "using json::Uuid;",
    "",
    body,
    "",
    "}  // namespace murmelo::core",
    "",
  ].join("\n");
  const out = path.join(outDir, "model", file);
  if (!fs.existsSync(out) || fs.readFileSync(out, "utf8") !== text) fs.writeFileSync(out, text);
}
