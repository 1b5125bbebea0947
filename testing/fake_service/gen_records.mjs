// Writes the keys of the records this service writes, from contract/contract.json, in
// the contract's order and each with what a writer that leaves it out means:
//   fake_service/records.gen.h  constexpr tables for records.cpp's `declared`
// A "T?" key left out is null, a "T[]" key an empty list, an `optional` key stays
// out; any other key must be written.
// Run at build time: node gen_records.mjs <contract.json> <output folder>.
import fs from "node:fs";
import path from "node:path";
import { loadContract, parseType } from "../../contract/contract.mjs";

const [contractFile, outDir] = process.argv.slice(2);
const c = loadContract(contractFile);

const RECORDS = [
  "Photo", "CustomStatus", "Privacy", "Me", "User", "Member", "ReplyPreview", "Reaction", "ThreadSummary", "Message",
  "Draft", "ChatSettings", "ChatPermissions", "Moderation", "ChannelInfo", "ChatRequest", "ConversationSummary",
  "Conversation", "Device", "Session", "ScheduledMessage", "Attachment", "CallParticipant", "Call", "PersonRef",
  "InviteCode", "Folder", "FolderList", "BlockedPerson",
  "Contact", "SpaceMember", "Space",
];

function missing(f) {
  if (f.optional) return "left_out";
  const t = parseType(f.type);
  if (t.nullable) return "null";
  if (t.list) return "empty_list";
  return "fails";
}

const tables = [];
const rows = [];
for (const name of RECORDS) {
  const rec = c.records[name];
  if (!rec || !rec.fields) throw new Error(`gen_records: no record of fields ${name}`);
  tables.push(`inline constexpr Key k${name}[] = {\n${rec.fields.map((f) => `    {"${f.name}", Missing::${missing(f)}},`).join("\n")}\n};`);
  rows.push(`    {"${name}", k${name}},`);
}

const text = [
  "// Generated from contract/contract.json by testing/fake_service/gen_records.mjs; do not edit.",
  "#pragma once",
  "",
  "#include <cstdint>",
  "#include <span>",
  "#include <string_view>",
  "",
  "namespace vy::testing::fake::contract_keys {",
  "",
  "// What a key the writer left out is written as.",
  "enum class Missing : std::uint8_t { fails, null, empty_list, left_out };",
  "struct Key {",
  "  std::string_view name;",
  "  Missing missing;",
  "};",
  "struct Record {",
  "  std::string_view name;",
  "  std::span<const Key> keys;",
  "};",
  "",
  ...tables,
  "",
  "inline constexpr Record kRecords[] = {",
  ...rows,
  "};",
  "",
  "}  // namespace vy::testing::fake::contract_keys",
  "",
].join("\n");

fs.mkdirSync(path.join(outDir, "fake_service"), { recursive: true });
const out = path.join(outDir, "fake_service", "records.gen.h");
if (!fs.existsSync(out) || fs.readFileSync(out, "utf8") !== text) fs.writeFileSync(out, text);
