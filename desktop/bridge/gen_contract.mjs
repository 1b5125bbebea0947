// Writes the program's side of the core-UI contract from contract/contract.json:
//   contract.gen.h    per command its argument record (read by the JSON record layer)
//                     and its typed body signature, in namespace vy::desktop::commands
//   contract.gen.cpp  the catalogue table, the registration of every body by owner,
//                     and the "client.unsupported" bodies of the commands not built
// Run at build time: node gen_contract.mjs <contract.json> <output folder>.
// A command's body is built when its row says "built": true; its owner's folder in
// desktop/commands defines the declared function (a built row without it fails to link).
import fs from "node:fs";
import path from "node:path";
import { loadContract, parseType, programScalar } from "../../contract/contract.mjs";

const [contractFile, outDir, ...codeLists] = process.argv.slice(2);
const c = loadContract(contractFile);

// The code lists of the C++ libraries (their string constants) hold only codes of the
// contract, so each has its dictionary text.
const known = new Set(c.errors.map((e) => e.code));
for (const file of codeLists) {
  for (const [, code] of fs.readFileSync(file, "utf8").matchAll(/=\s*"([a-z0-9_.]+)"/g)) {
    if (!known.has(code)) throw new Error(`contract: ${file} names ${code}, which the contract's errors lack`);
  }
}

// Records and enumerations that have a C++ type of their own; any other record travels
// as JSON (`Json` for a result, `RecordValue` for an argument) until its owner types it.
const KNOWN = {
  AuthState: { cpp: "murmelo::core::AuthState", header: "session/auth_state.h" },
  AppInfo: { cpp: "vy::desktop::AppInfo", header: "bridge/program_records.h" },
  KeyringState: { cpp: "murmelo::core::KeyringState", header: "auth/keyring_state.h" },
  GeneralPrefs: { cpp: "vy::desktop::GeneralPrefsArg", header: "bridge/program_records.h" },
  NotifyPrefs: { cpp: "vy::desktop::NotifyPrefs", header: "prefs/prefs.h" },
  UpdateCheck: { cpp: "vy::desktop::UpdateAnswer", header: "updater/updater.h" },
  PrivacyChange: { cpp: "murmelo::core::PrivacyChange", header: "auth/account_settings.h" },
  Locale: { cpp: "murmelo::core::Locale", header: "model/me.h" },
  Session: { cpp: "murmelo::core::Session", header: "auth/login.h" },
  TotpSetupReply: { cpp: "murmelo::core::TotpSetupReply", header: "account/totp.h" },
  SignupConfig: { cpp: "murmelo::core::SignupConfig", header: "account/signup.h" },
  Invites: { cpp: "murmelo::core::Invites", header: "account/invites.h" },
  InviteCode: { cpp: "murmelo::core::InviteCode", header: "account/invites.h" },
  ForwardItem: { cpp: "murmelo::core::ForwardItem", header: "chat/forward/forward.h" },
  SendOptions: { cpp: "murmelo::core::SendOptions", header: "chat/sending/send_options.h" },
  LinkPreviewDraft: { cpp: "murmelo::core::LinkPreviewDraft", header: "chat/sending/send_options.h" },
  NewChannel: { cpp: "murmelo::core::NewChannel", header: "chat/spaces/records.h" },
  ReportDraft: { cpp: "murmelo::core::ReportDraft", header: "chat/people/person_records.h" },
};

const CPP_KEYWORDS = new Set(["new", "delete", "default", "private", "public", "class", "operator", "register",
  "template", "this", "union", "int", "bool", "char", "auto", "const", "for", "if", "do", "else", "case"]);

const headers = new Set();
const usedEnums = new Set();

function pascal(name) {
  return name.split("_").map((p) => p[0].toUpperCase() + p.slice(1)).join("");
}
function snake(name) {
  const s = name.replace(/[A-Z]/g, (m) => "_" + m.toLowerCase());
  return CPP_KEYWORDS.has(s) ? s + "_" : s;
}

// The C++ type of a contract type; `arg` picks the argument form of untyped records.
function cppType(node, arg) {
  if (node.nullable) return `std::optional<${cppType(node.nullable, arg)}>`;
  if (node.list) return `std::vector<${cppType(node.list, arg)}>`;
  const n = node.name;
  if (programScalar(n)) return programScalar(n);
  if (n in KNOWN) {
    headers.add(KNOWN[n].header);
    return KNOWN[n].cpp;
  }
  if (n in c.enums) {
    usedEnums.add(n);
    return `contract::${n}`;
  }
  return arg ? "RecordValue" : "Json";
}

// A record without a C++ type makes the whole result JSON text.
function untyped(node) {
  if (node.nullable) return untyped(node.nullable);
  if (node.list) return untyped(node.list);
  return !(programScalar(node.name) || node.name in KNOWN || node.name in c.enums);
}

function resultType(cmd) {
  if (cmd.result === null) return "Json";
  if (cmd.result === "null" || cmd.result === "never") return "void";
  const t = parseType(cmd.result);
  return untyped(t) ? "Json" : cppType(t, false);
}

function argField(a) {
  const t = parseType(a.type);
  const member = snake(a.name);
  const nullable = Boolean(t.nullable) || a.optional;
  let type = cppType(t, true);
  if (a.optional && !t.nullable) type = `std::optional<${type}>`;
  // A JSON value may be left out (it reads as null); a value that may be null may be left out too.
  const kind = t.name === "json" || (t.nullable && t.nullable.name === "json") ? "defaulted" : nullable ? "optional" : "required";
  return { key: a.name, member, type, kind, secret: a.type.replace(/[?[\]]/g, "") === "secret" };
}

const h = [];
const cpp = [];
const owners = new Map();
for (const cmd of c.commands) {
  const name = String(c.owners[String(cmd.owner)]);
  if (!owners.has(name)) owners.set(name, []);
  owners.get(name).push(cmd);
}

// Argument records.
const argRecords = [];
const argList = [];
for (const cmd of c.commands) {
  if (cmd.body === "raw" || cmd.args.length === 0) continue;
  const rec = pascal(cmd.name);
  const fields = cmd.args.map(argField);
  const lines = [`// ${cmd.name}`, `struct ${rec} {`];
  for (const f of fields) lines.push(`  ${f.type} ${f.member}${f.type === "bool" ? " = false" : ""};`);
  if (fields.some((f) => f.secret)) lines.push("  static constexpr bool has_secret = true;");
  lines.push("};");
  lines.push(`constexpr auto json_record(murmelo::json::Tag<${rec}>) {`);
  const specs = fields.map((f) => `murmelo::json::${f.kind}("${f.key}", &${rec}::${f.member})`);
  lines.push(`  return murmelo::json::record("${cmd.name}",\n      ${specs.join(",\n      ")}).object_only();`);
  lines.push("}");
  argRecords.push(lines.join("\n"));
  argList.push(`  X("${cmd.name}", ${rec})`);
}

// Body signatures.
const signature = (cmd) => {
  const r = `Answer<${resultType(cmd)}>`;
  const rec = cmd.body === "raw" || cmd.args.length === 0 ? null : `args::${pascal(cmd.name)}`;
  if (cmd.runs === "task") return `murmelo::core::Task<${r}> ${cmd.name}(CommandCall call${rec ? `, ${rec} args` : ""})`;
  return `${r} ${cmd.name}(CommandCall& call${rec ? `, ${rec} args` : ""})`;
};

h.push("// Generated from contract/contract.json by desktop/bridge/gen_contract.mjs; do not edit.");
h.push("#pragma once");
h.push("");
h.push('#include "bridge/body.h"');
const enumLines = [];
const sigLines = [];
for (const [owner, cmds] of owners) {
  sigLines.push(`// ${owner} (desktop/commands/${owner})`);
  for (const cmd of cmds) sigLines.push(`${signature(cmd)};`);
  sigLines.push("");
}
for (const n of [...usedEnums].sort()) {
  const values = c.enums[n];
  enumLines.push(`enum class ${n} { ${values.map(snake).join(", ")} };`);
  enumLines.push(`constexpr auto json_enum(murmelo::json::Tag<${n}>) {`);
  enumLines.push(`  return murmelo::json::enumeration<${n}>("${n}", {${values.map((v) => `{${n}::${snake(v)}, "${v}"}`).join(", ")}});`);
  enumLines.push("}");
}
for (const hd of [...headers].sort()) h.push(`#include "${hd}"`);
h.push("");
h.push("namespace vy::desktop {");
h.push("namespace contract {");
h.push(...enumLines);
h.push("}  // namespace contract");
h.push("");
h.push("namespace args {");
h.push(argRecords.join("\n\n"));
h.push("}  // namespace args");
h.push("");
h.push("// Each command's name and argument record, for code that reads every record (the fuzz target).");
h.push(`#define VY_COMMAND_ARGS(X) \\\n${argList.join(" \\\n")}`);
h.push("");
h.push("// Each command's body; a command not built answers \"client.unsupported\".");
h.push("namespace commands {");
h.push(...sigLines);
h.push("}  // namespace commands");
h.push("");
h.push("// Registers the bodies of one owner's commands, and of all.");
for (const owner of owners.keys()) h.push(`void register_${owner}_commands(CommandBodies& bodies);`);
h.push("void register_all_commands(CommandBodies& bodies);");
h.push("");
h.push("}  // namespace vy::desktop");

// The catalogue table, the unsupported bodies and the registrations.
cpp.push("// Generated from contract/contract.json by desktop/bridge/gen_contract.mjs; do not edit.");
cpp.push('#include "bridge/contract.gen.h"');
cpp.push("");
cpp.push('#include "bridge/catalogue.h"');
cpp.push("");
cpp.push("namespace vy::desktop {");
cpp.push("namespace {");
c.commands.forEach((cmd, i) => {
  if (cmd.args.length === 0) return;
  cpp.push(`constexpr ArgEntry kArgs${i}[] = {${cmd.args.map((a) => `{"${a.name}", "${a.type}${a.optional ? "?" : ""}"}`).join(", ")}};`);
});
cpp.push("}  // namespace");
cpp.push("");
cpp.push("namespace detail {");
cpp.push("extern const CommandEntry kCommandTable[];");
cpp.push("extern const std::size_t kCommandCount;");
cpp.push("const CommandEntry kCommandTable[] = {");
c.commands.forEach((cmd, i) => {
  const states = cmd.state.length ? cmd.state.map((s) => `kState_${s}`).join(" | ") : "0";
  const args = cmd.args.length ? `kArgs${i}` : "{}";
  cpp.push(`    {"${cmd.name}", ${cmd.owner}, ${states}, Runs::${cmd.runs}, ${args}},`);
});
cpp.push("};");
cpp.push("const std::size_t kCommandCount = std::size(kCommandTable);");
cpp.push("}  // namespace detail");
cpp.push("");
cpp.push("namespace commands {");
for (const cmd of c.commands) {
  if (cmd.built) continue;
  const sig = signature(cmd).replace(/ args\)$/, ")").replace(/CommandCall&? call/, (m) => m.replace(" call", ""));
  if (cmd.runs === "task") cpp.push(`${sig} { return unsupported_task<${resultType(cmd)}>(); }`);
  else cpp.push(`${sig} { return unsupported(); }`);
}
cpp.push("}  // namespace commands");
cpp.push("");
for (const [owner, cmds] of owners) {
  cpp.push(`void register_${owner}_commands(CommandBodies& b) {`);
  for (const cmd of cmds) {
    const fn = cmd.runs === "task" ? "add_task" : "add";
    const runner = cmd.runs === "task" ? "run_task" : "run_sync";
    cpp.push(`  b.${fn}("${cmd.name}", &${runner}<&commands::${cmd.name}>);`);
  }
  cpp.push("}");
}
cpp.push("void register_all_commands(CommandBodies& b) {");
for (const owner of owners.keys()) cpp.push(`  register_${owner}_commands(b);`);
cpp.push("}");
cpp.push("");
cpp.push("}  // namespace vy::desktop");

fs.mkdirSync(path.join(outDir, "bridge"), { recursive: true });
for (const [file, text] of [["contract.gen.h", h], ["contract.gen.cpp", cpp]]) {
  const out = path.join(outDir, "bridge", file);
  const body = text.join("\n") + "\n";
  if (!fs.existsSync(out) || fs.readFileSync(out, "utf8") !== body) fs.writeFileSync(out, body);
}
