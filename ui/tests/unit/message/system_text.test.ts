import { beforeAll, describe, expect, it } from "vitest";
import { system_message_text } from "../../../src/features/message/parts/system_text";
import { loadDictionary, translate, type Key } from "../../../src/i18n/i18n";

const ME = "00000000-0000-4000-8000-000000000001";
const ANA = "00000000-0000-4000-8000-0000000000a1";
const BO = "00000000-0000-4000-8000-0000000000b2";
const CY = "00000000-0000-4000-8000-0000000000c3";
const people: Record<string, string> = { [ANA]: "Ana", [BO]: "Bo", [CY]: "Cy" };
const names = { me: ME, nameOf: (id: string) => people[id] ?? "Someone" };
const t = (key: Key, p?: Record<string, unknown>) => translate("en", key, p as never);
const body = (o: Record<string, unknown>) => JSON.stringify(o);
// the wording, without the marks that isolate each name
const plain = (s: string) => s.replace(/[\u2068\u2069]/gu, "");


beforeAll(() => loadDictionary("ar"));
describe("system message texts", () => {
  it.each([
    ["members added", { event: "members_added", by: ANA, user_ids: [BO, CY] }, "Ana added Bo and Cy"],
    ["members added by the viewer", { event: "members_added", by: ME, user_ids: [BO] }, "You added Bo"],
    ["the viewer added by another", { event: "members_added", by: ANA, user_ids: [ME] }, "Ana added you"],
    ["a member removed", { event: "member_removed", by: ANA, user_id: BO }, "Ana removed Bo"],
    ["a member left", { event: "member_left", by: BO, user_id: BO }, "Bo left the chat"],
    ["the viewer left", { event: "member_left", by: ME, user_id: ME }, "You left the chat"],
    ["a rename", { event: "title_changed", by: ANA, title: "Launch" }, "Ana renamed the chat to “Launch”"],
    ["a new owner", { event: "owner_changed", by: ME, user_id: ANA }, "You made Ana the owner of the chat"],
    ["an admin made", { event: "admin_added", by: ANA, user_id: BO }, "Ana made Bo an admin"],
    ["an admin unmade", { event: "admin_removed", by: ANA, user_id: ME }, "Ana removed you as an admin"],
    ["the viewer removed by another", { event: "member_removed", by: ANA, user_id: ME }, "Ana removed you"],
    ["the viewer added with others", { event: "members_added", by: ANA, user_ids: [BO, ME] }, "Ana added you and Bo"],
    ["an event this program does not know", { event: "photo_set", by: ANA }, "The chat was updated."],
  ])("%s", (_n, event, want) => {
    expect(plain(system_message_text(body(event), t as never, names))).toBe(want);
  });

  it("a body that is not an event, or an event with odd fields, still gives a line", () => {
    expect(system_message_text("not json", t as never, names)).toBe("The chat was updated.");
    expect(plain(system_message_text(body({ event: "members_added", by: 7, user_ids: [1, BO] }), t as never, names))).toBe("Former member added Bo");
  });

  // Arabic joins "you" to the verb: the pronoun never stands where a name goes.
  it.each([
    ["added", { event: "members_added", by: ANA, user_ids: [ME] }, "أضافك Alice Example إلى المحادثة"],
    ["added with another", { event: "members_added", by: ANA, user_ids: [ME, BO] }, "أضافك Alice Example مع Bob Example إلى المحادثة"],
    ["removed", { event: "member_removed", by: ANA, user_id: ME }, "أزالك Alice Example من المحادثة"],
    ["made owner", { event: "owner_changed", by: ANA, user_id: ME }, "جعلك Alice Example مالك المحادثة"],
    ["made admin", { event: "admin_added", by: ANA, user_id: ME }, "جعلك Alice Example مشرفًا"],
    ["no longer admin", { event: "admin_removed", by: ANA, user_id: ME }, "أزالك Alice Example من المشرفين"],
  ])("the Arabic line of the viewer %s by another", (_n, event, want) => {
    const ar = (key: Key, p?: Record<string, unknown>) => translate("ar", key, p as never);
    const latin = { me: ME, nameOf: (id: string) => ({ [ANA]: "Alice Example", [BO]: "Bob Example" })[id] ?? "?" };
    const line = plain(system_message_text(body(event), ar as never, latin));
    expect(line).toBe(want);
    expect(line).not.toContain("أنت");
  });

  it("isolates each name, so two Latin names in an Arabic line stay two", () => {
    const ar = (key: Key, p?: Record<string, unknown>) => translate("ar", key, p as never);
    const latin = { me: ME, nameOf: (id: string) => ({ [ANA]: "Alice Example", [BO]: "Bob Example" })[id] ?? "?" };
    expect(system_message_text(body({ event: "members_added", by: ANA, user_ids: [BO] }), ar as never, latin))
      .toBe("أضاف \u2068Alice Example\u2069 \u2068Bob Example\u2069 إلى المحادثة");
    // the viewer is no name to isolate
    expect(system_message_text(body({ event: "members_added", by: ME, user_ids: [BO] }), ar as never, latin)).toBe("أضفت \u2068Bob Example\u2069 إلى المحادثة");
  });
});
