import { describe, expect, it } from "vitest";
import contract from "../../../contract/contract.json";
import { check, coreScalar, cppDefault, leafName, parseType, programScalar } from "../../../contract/contract.mjs";

type Contract = typeof contract & { records: Record<string, unknown> };
const copy = (): Contract => structuredClone(contract) as Contract;

describe("the contract's records", () => {
  it("passes its own check, with a record for every result and event payload that is not a primitive", () => {
    expect(() => check(copy())).not.toThrow();
    const c = copy();
    const primitive = /^(uuid|string|secret|bool|int|int64|uint32|uint64|number|json|null|never|ChatEvent)$/;
    const named = [
      ...c.commands.flatMap((cmd) => [cmd.result, ...cmd.args.map((a) => a.type)]),
      ...c.events.map((e) => e.payload),
      ...c.chatEvents.flatMap((e) => e.fields.map((f) => f.type)),
    ].filter((t): t is string => typeof t === "string").map(leafName).filter((n) => !primitive.test(n));
    for (const n of named) expect(n in c.records || n in c.enums, n).toBe(true);
  });

  it.each([
    ["a field of an unknown type", (c: Contract) => { (c.records.AppInfo as { fields: { name: string; type: string }[] }).fields.push({ name: "x", type: "Nothing" }); }, "unknown type Nothing in AppInfo.x"],
    ["a result naming no record", (c: Contract) => { c.commands[0].result = "AppInfo2"; }, "unknown type AppInfo2"],
    ["an event payload naming no record", (c: Contract) => { c.events[0].payload = "Auth"; }, "unknown type Auth"],
    ["a record nothing carries", (c: Contract) => { c.records.Spare = { fields: [] }; }, "record Spare is carried by nothing"],
    ["a key twice", (c: Contract) => { const f = (c.records.AppInfo as { fields: unknown[] }).fields; f.push(f[0]); }, "duplicate field AppInfo.version"],
    ["a variant repeating its tag", (c: Contract) => { (c.records.AuthState as { variants: Record<string, unknown[]> }).variants.needs_code.push({ name: "kind", type: "string" }); }, "duplicate field AuthState.needs_code.kind"],
    ["variants without a tag", (c: Contract) => { delete (c.records.AuthState as { tag?: string }).tag; }, "record AuthState has variants but no tag"],
    ["fields and variants both", (c: Contract) => { (c.records.AuthState as { fields?: unknown[] }).fields = []; }, "record AuthState needs fields or variants"],
    ["a camelCase key", (c: Contract) => { (c.records.AppInfo as { fields: { name: string }[] }).fields[0].name = "appVersion"; }, "bad field AppInfo.appVersion"],
    ["a stored record naming a record of another core section", (c: Contract) => { (c.stored.Content as { fields: { name: string; type: string }[] }).fields.push({ name: "x", type: "MessagePage" }); }, "unknown type MessagePage in Content.x"],
    ["an answer named like a request", (c: Contract) => { (c.answers as Record<string, unknown>).FolderInput = c.requests.FolderInput; }, "answers FolderInput is also declared elsewhere"],
    ["a request named like a record", (c: Contract) => { (c.requests as Record<string, unknown>).Message = { fields: [] }; }, "requests Message is also declared elsewhere"],
    ["a default of another type", (c: Contract) => { (c.records.ChatSettings as { fields: { name: string; default?: unknown }[] }).fields.find((f) => f.name === "sound")!.default = true; }, "bad default true of ChatSettings.sound"],
    ["a default its enumeration lacks", (c: Contract) => { (c.records.Member as { fields: { name: string; default?: unknown }[] }).fields.find((f) => f.name === "role")!.default = "guest"; }, 'bad default "guest" of Member.role'],
    ["a default of a field that may be none", (c: Contract) => { (c.records.Me as { fields: { name: string; default?: unknown }[] }).fields.find((f) => f.name === "email")!.default = "a@b"; }, 'bad default "a@b" of Me.email'],
    ["a chat event's default of another type", (c: Contract) => { (c.chatEvents.find((e) => e.kind === "new_message")!.fields.find((f) => f.name === "sound") as { default?: unknown }).default = 1; }, "bad default 1 of new_message.sound"],
    ["a catch-all its enumeration lacks", (c: Contract) => { (c.catchAll as Record<string, string>).AccountRole = "guest"; }, "catch-all guest of AccountRole is none of its values"],
    ["three states of a field that cannot be null", (c: Contract) => { (c.answers.Hello as { fields: { name: string; tristate?: boolean }[] }).fields[0].tristate = true; }, "three states of Hello.user_id, which cannot be null"],
    ["a catch-all of no enumeration", (c: Contract) => { (c.catchAll as Record<string, string>).Nothing = "other"; }, "catch-all of Nothing, which is no enumeration"],
  ])("fails on %s", (_what, spoil, message) => {
    const c = copy();
    spoil(c);
    expect(() => check(c)).toThrow(message);
  });

  it("lets a core section's record name the records of its own section and the UI's", () => {
    const c = copy();
    (c.stored.Content as { fields: { name: string; type: string }[] }).fields.push({ name: "x", type: "StoredFile?" }, { name: "y", type: "Message[]" });
    expect(() => check(c)).not.toThrow();
  });

  it("writes a field's default as the C++ starting value of its member", () => {
    const enums = { Locale: ["ar", "en"], StickerFormat: ["static", "animated"] };
    const names = { enumerator: (_en: string, t: string) => (t === "static" ? "static_image" : t), enumType: (en: string) => `ns::${en}` };
    expect(cppDefault("default", "string", enums)).toBe('"default"');
    expect(cppDefault('say "hi"', "string", enums)).toBe('"say \\"hi\\""');
    expect(cppDefault(true, "bool", enums)).toBe("true");
    expect(cppDefault(false, "bool", enums)).toBe("false");
    expect(cppDefault(-3, "int64", enums)).toBe("-3");
    expect(cppDefault("en", "Locale", enums)).toBe("Locale::en");
    expect(cppDefault("static", "StickerFormat", enums, names)).toBe("ns::StickerFormat::static_image");
  });

  it("names each whole number with its width, the same for the core and the program", () => {
    expect([coreScalar("int"), coreScalar("int64"), coreScalar("uint32"), coreScalar("uint64")])
      .toEqual(["std::int32_t", "std::int64_t", "std::uint32_t", "std::uint64_t"]);
    for (const n of ["int", "int64", "uint32", "uint64", "bool", "string"]) expect(programScalar(n)).toBe(coreScalar(n));
    expect(programScalar("uuid")).toBe("murmelo::json::Uuid");
    expect([coreScalar("secret"), coreScalar("json"), coreScalar("Message")]).toEqual([undefined, undefined, undefined]);
  });

  it("reads maps, lists and nullable types down to the record they name", () => {
    expect(parseType("SearchHighlights{}")).toEqual({ map: { name: "SearchHighlights" } });
    expect(leafName("Message[]?")).toBe("Message");
    expect(leafName("TextRange[]{}")).toBe("TextRange");
  });
});
