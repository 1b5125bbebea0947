// Writes the model's records from the records, requests, answers, stored records and
// enums of contract/contract.json: per header below, each enumeration with its
// json_enum and each record as a struct with its json_record, in the order given (a
// record after the records it holds).
//   model/<name>.gen.h  included by model/<name>.h (or by the code that sends a
//                       request), beside the hand-written functions
// A field's reading and writing follow its declaration: "T?" is optional (absent or
// null give none); `optional` leaves the key out of the written text when none (T?),
// false (bool) or empty (T[]), and reads an absent one as such; `tristate` ("T?") tells
// an absent key (left as it was) from null (cleared); `defaulted` reads an absent key
// as the member's starting value (its `default`, else the type's zero or first
// enumerator); anything else is required. An enumeration reads a text it does not
// know as its `catchAll` value, where the contract gives one.
// Run at build time: node gen_model.mjs <contract.json> <output folder>.
import fs from "node:fs";
import path from "node:path";
import { CPP_SCALARS, coreScalar, cppDefault, loadContract, parseType } from "../../../contract/contract.mjs";

const [contractFile, outDir] = process.argv.slice(2);
const c = loadContract(contractFile);

// Each header with its enumerations and records; a record held from another header
// includes that header.
const HEADERS = {
  "message.gen.h": {
    enums: ["MessageKind", "StickerFormat", "AttachmentKind", "AttachmentStatus"],
    records: ["ReplyPreview", "ForwardInfo", "Reaction", "PollOption", "Poll", "LinkPreview", "ThreadSummary",
      "Sticker", "Attachment", "Message"],
  },
  "me.gen.h": { enums: ["AccountRole", "Locale", "Audience"], records: ["Photo", "CustomStatus", "Privacy", "Me"] },
  "users.gen.h": { enums: ["UserStatus", "LastSeen", "MemberRole"], records: ["User", "Member"] },
  "chat_settings.gen.h": { enums: [], records: ["ChatSettings", "Draft"] },
  "stickers.gen.h": { enums: ["PackVisibility"], records: ["StickerPack", "StickerInfo", "MyStickers"] },
  "conversation_parts.gen.h": {
    enums: ["ConversationKind"],
    records: ["ChannelInfo", "ChatPermissions", "Moderation", "ChatRequest"],
  },
  "conversation.gen.h": { enums: [], records: ["ConversationSummary", "Conversation"] },
  "folder_records.gen.h": { enums: [], records: ["FolderInput", "Folder", "FolderList"] },
  "people.gen.h": { enums: ["ContactSource"], records: ["BlockedPerson", "Contact"] },
  "space_records.gen.h": { enums: [], records: ["SpaceMember", "Space"] },
  "page_records.gen.h": { enums: [], records: ["MessagePage", "MessageChanges"] },
  "stored_content.gen.h": {
    enums: [],
    records: ["StoredFile", "ReactionEntry", "PollVote", "StoredPoll", "StoredPreview", "Content"],
  },
  // The service requests' bodies (the contract's requests).
  "requests.gen.h": { enums: [], records: ["MessageRequest", "MessageEdit"] },
  // The service's answers and realtime event data only the core reads (the contract's
  // answers), included by the headers of the code that reads them.
  "conversation_records.gen.h": {
    enums: ["TypingAction"],
    records: ["Hello", "TypingData", "PresenceData", "ConversationUpdatedData", "ConversationReadData", "SettingsData",
      "DraftData", "ThreadReadData", "ThreadFollowData"],
  },
  "chat_list_records.gen.h": {
    enums: [],
    records: ["UsernameChange", "FoldersData", "MessagesHiddenData", "ConversationClearedData", "SpaceData",
      "E2eItemData", "E2eDeviceData"],
  },
  "e2e_records.gen.h": {
    enums: [],
    records: ["E2eConfig", "AccountKeyInfo", "DirectoryEntry", "Directory", "Recovery", "Free"],
  },
  "link_records.gen.h": { enums: [], records: ["Link", "Links", "LinkFrame", "LinkFrames", "Seq"] },
  "call_sources.gen.h": { enums: ["MediaSource"], records: [] },
  "call_requests.gen.h": { enums: [], records: ["CallStartRequest", "GroupCallJoinRequest", "CallMuteRequest"] },
  "group_requests.gen.h": {
    enums: [],
    records: ["KeyPackageClaim", "GroupStartRequest", "GroupCommitRequest", "GroupMessageRequest"],
  },
};
// Enumerations whose C++ name is not the contract's.
const ENUM_TYPES = { MediaSource: "CallSourceKind" };
// Enumerators whose text is no C++ name.
const ENUMERATORS = { "StickerFormat.static": "static_image", "PackVisibility.private": "private_pack" };
// Records read from an object only, whatever the rules: nothing ever stored them as
// the array of their values.
const OBJECT_ONLY = new Set([
  "BlockedPerson", "Contact", "StoredFile", "ReactionEntry", "PollVote", "StoredPoll", "StoredPreview", "Content",
]);
// A member record whose keys lie in the outer record's object: the outer record's
// fields from the member's first key on are the member record's own, in its order.
const FLATTENED = { Folder: { member: "input", record: "FolderInput" } };
// Members whose C++ type says more than the contract type's usual one.
const MEMBER_TYPES = {
  "Poll.my_choices": "std::vector<std::uint8_t>",  // option indexes
  "Attachment.filename": "UntrustedText",
  "Attachment.content_type": "std::optional<UntrustedText>",
  // Stored content: byte strings as strict padded base64, the content key zeroed when
  // released, a thumbnail held by pointer (a file entry in a file entry).
  "StoredFile.key": "FileKeyBytes",
  "StoredFile.sha256": "json::Base64Bytes",
  "StoredFile.name": "UntrustedText",
  "StoredFile.mime": "UntrustedText",
  "StoredFile.waveform": "std::optional<json::Base64Bytes>",
  "StoredFile.thumb": "std::optional<StoredThumb>",
  "PollVote.choices": "std::vector<std::uint8_t>",
  "StoredPreview.image": "std::optional<json::Base64Bytes>",
  "StoredPreview.width": "std::optional<std::uint16_t>",
  "StoredPreview.height": "std::optional<std::uint16_t>",
  // The service's end-to-end answers: keys and blobs as strict padded base64, the
  // cipher suite as the 16-bit number it is on the wire.
  "E2eConfig.suite": "std::uint16_t",
  "AccountKeyInfo.public_key": "json::Base64Bytes",
  "DirectoryEntry.suite": "std::uint16_t",
  "DirectoryEntry.signature_key": "json::Base64Bytes",
  "DirectoryEntry.certificate": "json::Base64Bytes",
  "Recovery.blob": "json::Base64Bytes",
  "LinkFrame.blob": "json::Base64Bytes",
  "KeyPackageClaim.suite": "std::uint16_t",
  "GroupStartRequest.group_id": "json::Base64Bytes",
  "GroupStartRequest.suite": "std::uint16_t",
  "GroupStartRequest.commit": "std::optional<json::Base64Bytes>",
  "GroupStartRequest.welcome": "std::optional<json::Base64Bytes>",
  "GroupStartRequest.group_info": "std::optional<json::Base64Bytes>",
  "GroupCommitRequest.commit": "json::Base64Bytes",
  "GroupCommitRequest.welcome": "std::optional<json::Base64Bytes>",
  "GroupCommitRequest.group_info": "std::optional<json::Base64Bytes>",
  "GroupMessageRequest.ciphertext": "json::Base64Bytes",
};
// The headers that declare the member types of the table above.
const MEMBER_HEADERS = { UntrustedText: "model/untrusted_text.h", FileKeyBytes: "model/stored_file_parts.h" };
function fail(why) {
  throw new Error(`gen_model: ${why}`);
}

// A record of the UI's, a request, an answer or a stored record, by name.
const coreRecord = (name) => c.records[name] ?? c.requests?.[name] ?? c.answers?.[name] ?? c.stored?.[name];

const enumerator = (en, text) => ENUMERATORS[`${en}.${text}`] ?? text;
const enumType = (en) => ENUM_TYPES[en] ?? en;
const catchAll = c.catchAll ?? {};

function cppType(node, where) {
  if (node.nullable) return `std::optional<${cppType(node.nullable, where)}>`;
  if (node.list) return `std::vector<${cppType(node.list, where)}>`;
  if (node.map) fail(`${where}: a map has no model type yet`);
  const n = node.name;
  if (coreScalar(n)) return coreScalar(n);
  if (n in c.enums) return enumType(n);
  if (coreRecord(n)) return n;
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
  const type = enumType(name);
  const cpp = values.map((v) => enumerator(name, v));
  const pairs = values.map((v, i) => `{${type}::${cpp[i]}, "${v}"}`);
  return [
    `enum class ${type} { ${cpp.join(", ")} };`,
    `constexpr auto json_enum(json::Tag<${type}>) {`,
    `  return json::enumeration<${type}>("${type}", {`,
    ...pairs.map((p, i) => `      ${p}${i + 1 < pairs.length ? "," : name in catchAll ? "})" : "});"}`),
    ...(name in catchAll ? [`      .with_catch_all(${type}::${enumerator(name, catchAll[name])});`] : []),
    "}",
  ];
}

function recordBlock(name, used, file, includes) {
  const rec = coreRecord(name);
  if (!rec) fail(`no record, request, answer or stored record ${name}`);
  if (!rec.fields || rec.open) fail(`${name}: only closed records of fields are generated`);
  const members = [];
  const specs = [];
  const flat = FLATTENED[name];
  let fields = rec.fields;
  if (flat) {
    const inner = coreRecord(flat.record);
    if (!inner || !used.has(flat.record)) fail(`${name}: the flattened ${flat.record} is declared later or nowhere`);
    const at = fields.findIndex((f) => f.name === inner.fields[0].name);
    const own = JSON.stringify(fields.slice(at).map(({ about, ...f }) => f));
    if (at < 0 || own !== JSON.stringify(inner.fields.map(({ about, ...f }) => f)))
      fail(`${name}: its keys from ${inner.fields[0].name} on are not those of ${flat.record}`);
    fields = fields.slice(0, at);
  }
  for (const f of fields) {
    const where = `${name}.${f.name}`;
    const t = parseType(f.type);
    const leaf = t.nullable ?? t;
    const held = (t.nullable ?? t).list ?? leaf;
    if (held.name && coreRecord(held.name) && !(where in MEMBER_TYPES)) {
      if (held.name in owner) {
        if (owner[held.name] !== file) includes.add(`model/${owner[held.name]}`);
      } else if (!used.has(held.name)) {
        fail(`${where}: ${held.name} is declared later or in no header`);
      }
    } else if (held.name && held.name in c.enums) {
      if (!(held.name in owner)) fail(`${where}: the enumeration ${held.name} is in no header`);
      if (owner[held.name] !== file) includes.add(`model/${owner[held.name]}`);
    }
    if (f.tristate && !t.nullable) fail(`${where}: only a nullable field has three states`);
    const type = MEMBER_TYPES[where] ?? (f.tristate ? `json::Tristate<${cppType(t.nullable, where)}>` : cppType(t, where));
    let init = "";
    if ("default" in f) init = ` = ${cppDefault(f.default, t.name, c.enums, { enumerator, enumType })}`;
    else if (!t.nullable && !t.list) {
      if (CPP_SCALARS[t.name]?.zero) init = ` = ${CPP_SCALARS[t.name].zero}`;
      else if (t.name in c.enums) init = ` = ${enumType(t.name)}::${enumerator(t.name, c.enums[t.name][0])}`;
    }
    const about = f.about ? `  // ${f.about}` : "";
    members.push(`  ${type} ${f.name}${init};${about}`);
    let spec;
    if (f.tristate) {
      if (f.defaulted || f.optional) fail(`${where}: a three-state field is neither defaulted nor left out`);
      spec = `json::tristate("${f.name}", &${name}::${f.name})`;
    } else if (f.defaulted) {
      if (t.nullable || f.optional) fail(`${where}: a defaulted field is neither nullable nor left out`);
      spec = `json::defaulted("${f.name}", &${name}::${f.name})`;
    } else if (t.nullable) {
      spec = `json::optional("${f.name}", &${name}::${f.name})${f.optional ? ".omit_when_none()" : ""}`;
    } else if (f.optional) {
      // Read as absent-means-empty, written only when not empty.
      if (t.list) spec = `json::defaulted("${f.name}", &${name}::${f.name}).omit_when_empty()`;
      else if (t.name === "bool") spec = `json::defaulted("${f.name}", &${name}::${f.name}).omit_when_false()`;
      else fail(`${where}: only a nullable field, a list or a flag is left out`);
    } else {
      spec = `json::required("${f.name}", &${name}::${f.name})`;
    }
    specs.push(spec);
  }
  if (flat) {
    members.push(`  ${flat.record} ${flat.member};`);
    specs.push(`json::flattened(&${name}::${flat.member})`);
  }
  used.add(name);
  const last = OBJECT_ONLY.has(name) ? ")" : ");";
  return [
    ...comment(rec.about),
    `struct ${name} {`,
    ...members,
    `  friend bool operator==(const ${name}&, const ${name}&) = default;`,
    "};",
    `constexpr auto json_record(json::Tag<${name}>) {`,
    `  return json::record("${name}",`,
    ...specs.map((s, i) => `                      ${s}${i + 1 < specs.length ? "," : last}`),
    ...(OBJECT_ONLY.has(name) ? ["      .object_only();"] : []),
    "}",
  ];
}

// Which header declares each record and enumeration.
const owner = {};
for (const [file, { enums, records }] of Object.entries(HEADERS))
  for (const n of [...enums, ...records]) owner[n] = file;

fs.mkdirSync(path.join(outDir, "model"), { recursive: true });
for (const [file, { enums, records }] of Object.entries(HEADERS)) {
  const used = new Set();
  const includes = new Set(["json/json.h"]);
  const blocks = [...enums.map(enumBlock), ...records.map((r) => recordBlock(r, used, file, includes))];
  const body = blocks.map((b) => b.join("\n")).join("\n\n");
  for (const [type, header] of Object.entries(MEMBER_HEADERS)) if (body.includes(type)) includes.add(header);
  const text = [
    `// Generated from contract/contract.json by core/src/model/gen_model.mjs; do not edit.`,
    "#pragma once",
    "",
    "#include <cstdint>",
    "#include <optional>",
    "#include <string>",
    "#include <vector>",
    "",
    ...[...includes].sort().map((h) => `#include "${h}"`),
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
