// Writes the core's UI events from the chatEvents and enums of contract/contract.json:
//   events/chat_event_enums.gen.h  the enumerations the events carry
//   events/chat_event.gen.h    one struct per kind and the ChatEvent variant (the index
//                              is the kind's number)
//   events/chat_event.gen.cpp  the kind names, each enumeration's texts and each kind's
//                              writer, keys in the contract's order
//   events/contract_records.gen.h  the declared records (keys in order, types, marks)
//                              and every enumeration's texts, for the checks that hold
//                              the program's JSON writers to the contract
// Run at build time: node gen_chat_event.mjs <contract.json> <output folder>.
import fs from "node:fs";
import path from "node:path";
import { CPP_SCALARS, coreScalar, cppDefault, loadContract, parseType } from "../../../contract/contract.mjs";

const [contractFile, outDir] = process.argv.slice(2);
const c = loadContract(contractFile);

// Enumerations that already have a C++ type below the events.
const EXTERNAL_ENUMS = {
  ConnectionState: { cpp: "ConnectionState", header: "model/connection_state.h" },
  LastSeen: { cpp: "LastSeen", header: "model/users.h" },
};
// Records the desktop sink reads but the UI never sees (events/message_summary.h).
const HAND_RECORDS = { MessageSummary: "MessageSummary" };
// Kinds whose struct name is not the kind's PascalCase (it would clash with a record).
const STRUCT_NAMES = { conversation: "ConversationEvent" };

const pascal = (name) => name.split("_").map((p) => p[0].toUpperCase() + p.slice(1)).join("");
const headers = new Set(["model/connection_state.h"]);
// MessageSummary's kind.
const usedEnums = new Set(["MessageKind"]);

function cppType(node) {
  if (node.nullable) return `std::optional<${cppType(node.nullable)}>`;
  if (node.list) return `std::vector<${cppType(node.list)}>`;
  const n = node.name;
  if (coreScalar(n)) return coreScalar(n);
  if (n in HAND_RECORDS) return HAND_RECORDS[n];
  if (n in c.enums) {
    usedEnums.add(n);
    if (n in EXTERNAL_ENUMS) {
      headers.add(EXTERNAL_ENUMS[n].header);
      return EXTERNAL_ENUMS[n].cpp;
    }
    return n;
  }
  if (n === "json") return "RecordJson";
  // A record another module owns travels as the JSON its writer produced.
  return "RecordJson";
}

// A member starts at its field's `default`, else at its type's zero or first enumerator.
function member(f) {
  const t = parseType(f.type);
  const type = cppType(t);
  let init = "";
  if ("default" in f) init = ` = ${cppDefault(f.default, t.name, c.enums, { enumType: () => type })}`;
  else if (CPP_SCALARS[t.name]?.zero) init = ` = ${CPP_SCALARS[t.name].zero}`;
  else if (t.name in c.enums) init = ` = ${type}::${c.enums[t.name][0]}`;
  return `  ${type} ${f.name}${init};`;
}

const structs = [];
const names = [];
const writers = [];
for (const e of c.chatEvents) {
  const name = STRUCT_NAMES[e.kind] ?? pascal(e.kind);
  names.push(name);
  const lines = [`struct ${name} {`];
  for (const f of e.fields) lines.push(member(f));
  for (const f of e.unwritten ?? []) lines.push(member(f) + "  // not written");
  lines.push("};");
  structs.push(lines.join("\n"));
  const keys = e.fields.map((f) => `("${f.name}", e.${f.name})`).join("");
  writers.push(`void object([[maybe_unused]] Out& o, [[maybe_unused]] const ${name}& e) { o.begin("${e.kind}")${keys}.end(); }`);
}

const enumDecls = [];
const enumNames = [];
for (const n of [...usedEnums].sort()) {
  const values = c.enums[n];
  const cpp = n in EXTERNAL_ENUMS ? EXTERNAL_ENUMS[n].cpp : n;
  if (!(n in EXTERNAL_ENUMS)) enumDecls.push(`enum class ${n} { ${values.join(", ")} };`);
  enumDecls.push(`const char* enum_name(${cpp} value);`);
  // A switch over every enumerator: a C++ enumeration that drifts from the contract fails to compile.
  enumNames.push(`const char* enum_name(${cpp} value) {\n  switch (value) {\n${values
    .map((v) => `    case ${cpp}::${v}: return "${v}";`)
    .join("\n")}\n  }\n  return "";\n}`);
}

const GENERATED = "// Generated from contract/contract.json by core/src/events/gen_chat_event.mjs; do not edit.";
const eh = [
  GENERATED,
  "#pragma once",
  "",
  ...[...headers].sort().map((hd) => `#include "${hd}"`),
  "",
  "namespace murmelo::core::events {",
  "",
  ...enumDecls,
  "",
  "}  // namespace murmelo::core::events",
];

const h = [
  GENERATED,
  "#pragma once",
  "",
  "#include <cstdint>",
  "#include <optional>",
  "#include <string>",
  "#include <variant>",
  "#include <vector>",
  "",
  '#include "events/chat_event_enums.gen.h"',
  '#include "events/message_summary.h"',
  '#include "json/uuid.h"',
  "",
  "namespace murmelo::core::events {",
  "",
  "using json::Uuid;",
  "",
  structs.join("\n"),
  "",
  "}  // namespace murmelo::core::events",
  "",
  "namespace murmelo::core {",
  "",
  "// In the contract's order: the index is the kind's number.",
  `using ChatEvent = std::variant<\n    ${names.map((n) => `events::${n}`).join(",\n    ")}>;`,
  "",
  "}  // namespace murmelo::core",
];

const cpp = [
  GENERATED,
  '#include "events/chat_event.gen.h"',
  "",
  '#include "events/json_out.h"',
  "",
  "namespace murmelo::core::events {",
  "",
  enumNames.join("\n"),
  "",
  "namespace {",
  writers.join("\n"),
  "}  // namespace",
  "",
  "const char* kind_name(std::size_t index) {",
  `  constexpr const char* kKinds[] = {\n      ${c.chatEvents.map((e) => `"${e.kind}"`).join(",\n      ")}};`,
  "  static_assert(std::size(kKinds) == std::variant_size_v<ChatEvent>);",
  "  return kKinds[index];",
  "}",
  "",
  "void write_event(const ChatEvent& event, std::string& out) {",
  "  Out o(out);",
  "  std::visit([&](const auto& e) { object(o, e); }, event);",
  "}",
  "",
  "}  // namespace murmelo::core::events",
];

// The records section as constexpr tables.
const str = (t) => JSON.stringify(t);
const fieldRows = (fields) => fields.map((f) => `{${str(f.name)}, ${str(f.type)}, ${f.optional ? "true" : "false"}}`).join(", ");
const tableOf = (id, fields) => (fields.length ? `inline constexpr FieldDecl ${id}[] = {${fieldRows(fields)}};` : null);
const recLines = [];
const recRows = [];
for (const [name, rec] of Object.entries(c.records)) {
  if (rec.variants) {
    const rows = [];
    for (const [value, fields] of Object.entries(rec.variants)) {
      const id = `k${name}_${value}`;
      const t = tableOf(id, fields);
      if (t) recLines.push(t);
      rows.push(`{${str(value)}, ${t ? id : "{}"}}`);
    }
    recLines.push(`inline constexpr VariantDecl k${name}Variants[] = {${rows.join(", ")}};`);
    recRows.push(`    {${str(name)}, false, ${str(rec.tag)}, {}, k${name}Variants},`);
  } else {
    const t = tableOf(`k${name}`, rec.fields);
    if (t) recLines.push(t);
    recRows.push(`    {${str(name)}, ${rec.open ? "true" : "false"}, "", ${t ? `k${name}` : "{}"}, {}},`);
  }
}
const enumLines = Object.entries(c.enums).map(([n, v]) => `inline constexpr std::string_view k${n}Values[] = {${v.map(str).join(", ")}};`);
const rh = [
  GENERATED,
  "#pragma once",
  "",
  "#include <span>",
  "#include <string_view>",
  "",
  "namespace murmelo::core::contract {",
  "",
  "// A field: its key, its contract type text (\"Message[]\", \"string?\") and whether the",
  "// key may be left out.",
  "struct FieldDecl {",
  "  std::string_view name;",
  "  std::string_view type;",
  "  bool optional = false;",
  "};",
  "struct VariantDecl {",
  "  std::string_view value;  // of the tag key",
  "  std::span<const FieldDecl> fields;",
  "};",
  "// A record has fields, or a tag key whose value picks the variant's fields.",
  "struct RecordDecl {",
  "  std::string_view name;",
  "  bool open = false;  // may carry keys not declared",
  "  std::string_view tag;",
  "  std::span<const FieldDecl> fields;",
  "  std::span<const VariantDecl> variants;",
  "};",
  "struct EnumDecl {",
  "  std::string_view name;",
  "  std::span<const std::string_view> values;",
  "};",
  "",
  "namespace detail {",
  ...recLines,
  ...enumLines,
  "}  // namespace detail",
  "",
  "inline constexpr RecordDecl kRecords[] = {",
  ...recRows.map((r) => r.replace(/\bk([A-Z]\w*)/g, "detail::k$1")),
  "};",
  "inline constexpr EnumDecl kEnums[] = {",
  ...Object.keys(c.enums).map((n) => `    {${str(n)}, detail::k${n}Values},`),
  "};",
  "",
  "constexpr const RecordDecl* find_record(std::string_view name) {",
  "  for (const auto& r : kRecords)",
  "    if (r.name == name) return &r;",
  "  return nullptr;",
  "}",
  "constexpr const EnumDecl* find_enum(std::string_view name) {",
  "  for (const auto& e : kEnums)",
  "    if (e.name == name) return &e;",
  "  return nullptr;",
  "}",
  "",
  "}  // namespace murmelo::core::contract",
];

fs.mkdirSync(path.join(outDir, "events"), { recursive: true });
for (const [file, text] of [["chat_event_enums.gen.h", eh], ["chat_event.gen.h", h], ["chat_event.gen.cpp", cpp],
  ["contract_records.gen.h", rh]]) {
  const out = path.join(outDir, "events", file);
  const body = text.join("\n") + "\n";
  if (!fs.existsSync(out) || fs.readFileSync(out, "utf8") !== body) fs.writeFileSync(out, body);
}
