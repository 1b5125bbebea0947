// Writes the core's UI events from the chatEvents and enums of contract/contract.json:
//   events/chat_event_enums.gen.h  the enumerations the events carry
//   events/chat_event.gen.h    one struct per kind and the ChatEvent variant (the index
//                              is the kind's number)
//   events/chat_event.gen.cpp  the kind names, each enumeration's texts and each kind's
//                              writer, keys in the contract's order
// Run at build time: node gen_chat_event.mjs <contract.json> <output folder>.
import fs from "node:fs";
import path from "node:path";
import { loadContract, parseType } from "../../../contract/contract.mjs";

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
// Starting values that are not the type's zero or first enumerator.
const DEFAULTS = {
  "new_message.sound": '"default"',
  "device_policy.push_preview_max": "PreviewCap::full",
  "group_call_updated.reason": "GroupCallReason::other",
};

const SCALAR_CPP = {
  uuid: "Uuid", string: "std::string", bool: "bool", int: "std::int64_t", int64: "std::int64_t",
  uint32: "std::uint32_t", uint64: "std::uint64_t",
};
const ZERO = { bool: "false", int: "0", int64: "0", uint32: "0", uint64: "0" };

const pascal = (name) => name.split("_").map((p) => p[0].toUpperCase() + p.slice(1)).join("");
const headers = new Set(["model/connection_state.h"]);
// MessageSummary's kind.
const usedEnums = new Set(["MessageKind"]);

function cppType(node) {
  if (node.nullable) return `std::optional<${cppType(node.nullable)}>`;
  if (node.list) return `std::vector<${cppType(node.list)}>`;
  const n = node.name;
  if (n in SCALAR_CPP) return SCALAR_CPP[n];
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

function member(kind, f) {
  const t = parseType(f.type);
  const type = cppType(t);
  const given = DEFAULTS[`${kind}.${f.name}`];
  let init = "";
  if (given) init = ` = ${given}`;
  else if (t.name in ZERO) init = ` = ${ZERO[t.name]}`;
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
  for (const f of e.fields) lines.push(member(e.kind, f));
  for (const f of e.unwritten ?? []) lines.push(member(e.kind, f) + "  // not written");
  lines.push("};");
  structs.push(lines.join("\n"));
  const keys = e.fields.map((f) => `("${f.name}", e.${f.name})`).join("");
  writers.push(`void fields([[maybe_unused]] Out& o, [[maybe_unused]] const ${name}& e) { ${keys ? `o${keys};` : ""} }`);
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
  "void write_fields(const ChatEvent& event, std::string& out) {",
  "  Out o(out);",
  "  std::visit([&](const auto& e) { fields(o, e); }, event);",
  "}",
  "",
  "}  // namespace murmelo::core::events",
];

fs.mkdirSync(path.join(outDir, "events"), { recursive: true });
for (const [file, text] of [["chat_event_enums.gen.h", eh], ["chat_event.gen.h", h], ["chat_event.gen.cpp", cpp]]) {
  const out = path.join(outDir, "events", file);
  const body = text.join("\n") + "\n";
  if (!fs.existsSync(out) || fs.readFileSync(out, "utf8") !== body) fs.writeFileSync(out, body);
}
