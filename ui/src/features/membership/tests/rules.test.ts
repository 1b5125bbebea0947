import { describe, expect, it } from "vitest";
import type { Member, Message, Moderation } from "../../../ipc/types";
import { memberActions, mayDo, restrictionInForce, restrictionSpan, slowText } from "../parts/rules";
import { deleteBody, deletePlan, deleteSets, deletableForEveryone } from "../parts/delete_messages";
import { send_block, pending_failure_reason } from "../../message";

const NOW = Date.parse("2026-06-10T12:00:00Z");
const mod = (over: Partial<Moderation> = {}): Moderation => ({
  permissions: { send: "everyone", add_members: "everyone", edit_info: "everyone", pin: "everyone" },
  slow_mode_seconds: 0, is_owner: false, can_moderate: false, can_send: true, restricted_until: null, next_send_at: null, ...over,
});
const member = (id: string, over: Partial<Member> = {}): Member => ({
  user: { id, username: id, display_name: id } as Member["user"], role: "member", admin: false, last_read_seq: 0, restricted_until: null, ...over,
});
const past = "2026-06-10T11:00:00Z", future = "2026-06-10T13:00:00Z";

describe("member actions", () => {
  it.each([
    ["own row never has a menu", member("me"), mod({ is_owner: true }), []],
    ["owner sees the full set on a plain member", member("x"), mod({ is_owner: true }), ["make_admin", "make_owner", "restrict", "remove"]],
    ["owner on an admin: remove admin, no restrict", member("x", { admin: true }), mod({ is_owner: true }), ["remove_admin", "make_owner", "remove"]],
    ["a restricted admin is protected but can be lifted", member("x", { admin: true, restricted_until: future }), mod({ can_moderate: true }), ["lift"]],
    ["moderator on a member", member("x"), mod({ can_moderate: true }), ["restrict", "remove"]],
    ["moderator on an admin: nothing", member("x", { admin: true }), mod({ can_moderate: true }), []],
    ["the owner's row offers only lift when restricted", member("x", { role: "owner", restricted_until: future }), mod({ is_owner: true }), ["lift"]],
    ["the owner's row offers nothing otherwise", member("x", { role: "owner" }), mod({ can_moderate: true }), []],
    ["an unparsable end counts as in force", member("x", { restricted_until: "soon" }), mod({ can_moderate: true }), ["lift", "remove"]],
    ["a past restriction is over", member("x", { restricted_until: past }), mod({ can_moderate: true }), ["restrict", "remove"]],
    ["a plain member can do nothing", member("x"), mod(), []],
  ])("%s", (_n, m, moderation, want) => {
    expect(memberActions(m, "me", moderation, null, NOW)).toEqual(want);
  });

  it("without a moderation record only the owner may remove, and not the owner", () => {
    expect(memberActions(member("x"), "me", null, "owner", NOW)).toEqual(["remove"]);
    expect(memberActions(member("x", { role: "owner" }), "me", null, "owner", NOW)).toEqual([]);
    expect(memberActions(member("x"), "me", null, "member", NOW)).toEqual([]);
  });
});

describe("send-blocked rules", () => {
  it.each([
    ["no moderation record", null, null],
    ["can_send true", mod(), null],
    ["restriction in force", mod({ can_send: false, restricted_until: future }), "restricted"],
    ["admins only", mod({ can_send: false, permissions: { ...mod().permissions, send: "admins" } }), "admins"],
    ["cannot send, no restriction, send everyone", mod({ can_send: false }), "other"],
    ["a past restriction shows no note", mod({ can_send: false, restricted_until: past }), null],
    ["an unparsable restriction end is in force", mod({ can_send: false, restricted_until: "x" }), "restricted"],
  ])("%s", (_n, m, want) => {
    expect(send_block({ kind: "group", encrypted: false, moderation: m, request: null }, NOW)).toBe(want);
  });

  it("a failed send of slow mode names the length only when it has a text", () => {
    const facts = (s: number) => ({ kind: "group", encrypted: false, moderation: mod({ slow_mode_seconds: s }), request: null });
    expect(pending_failure_reason("conversation.slow_mode", facts(30), () => "")).toEqual({ key: "mod.slowFailed", params: { dur: "dur.30" } });
    expect(pending_failure_reason("conversation.slow_mode", facts(45), () => "")).toEqual({ key: "error.conversation.slow_mode" });
  });

  it("permission checks pass without a record, for moderators, and for everyone rules", () => {
    const admins = mod({ permissions: { send: "everyone", add_members: "admins", edit_info: "admins", pin: "everyone" } });
    expect(mayDo(null, "add_members")).toBe(true);
    expect(mayDo(admins, "add_members")).toBe(false);
    expect(mayDo(admins, "pin")).toBe(true);
    expect(mayDo({ ...admins, can_moderate: true }, "edit_info")).toBe(true);
  });
});

describe("slow mode and restriction spans", () => {
  it.each([
    [null, { key: "span.forever" }],
    ["9999-12-31T23:59:59Z", { key: "span.forever" }],
    [new Date(NOW + 86_400_000 + 30_000).toISOString(), { key: "span.for", dur: 86400 }],
    [new Date(NOW + 3_600_000 - 59_000).toISOString(), { key: "span.for", dur: 3600 }],
    [new Date(NOW + 7_200_000).toISOString(), { key: "span.until", when: new Date(NOW + 7_200_000).toISOString() }],
  ])("span of %s", (end, want) => {
    expect(restrictionSpan(end, NOW)).toEqual(want);
  });

  it("slow-mode lengths without a text show as seconds", () => {
    expect(slowText(45)).toEqual({ raw: "45s" });
    expect(slowText(300)).toEqual({ key: "dur.300" });
    expect(restrictionInForce(undefined, NOW)).toBe(false);
  });
});

describe("deleting messages", () => {
  const msg = (id: string, sender: string, over: Record<string, unknown> = {}) =>
    ({ id, conversation_id: "c", seq: 1, sender_id: sender, created_at: "2026-06-10T11:59:00Z", ...over }) as Message;
  const facts = { me: "me", saved: false, windowSeconds: 3600, canModerate: false, now: NOW };

  it("the for-everyone rule", () => {
    expect(deletableForEveryone(msg("a", "me"), facts)).toBe(true);
    expect(deletableForEveryone(msg("a", "me", { created_at: "2026-06-10T10:00:00Z" }), facts)).toBe(false);
    expect(deletableForEveryone(msg("a", "me", { created_at: "2026-06-10T10:00:00Z" }), { ...facts, windowSeconds: 0 })).toBe(true);
    expect(deletableForEveryone(msg("a", "bob"), facts)).toBe(false);
    expect(deletableForEveryone(msg("a", "bob"), { ...facts, canModerate: true })).toBe(true);
    expect(deletableForEveryone(msg("a", "bob"), { ...facts, canModerate: true, saved: true })).toBe(false);
    expect(deletableForEveryone(msg("a", "me", { kind: "system" }), facts)).toBe(false);
    expect(deletableForEveryone(msg("a", "me", { deleted_at: "x" }), facts)).toBe(false);
  });

  it("a mixed list deletes the candidates for everyone and hides the rest", () => {
    const list = [msg("a", "me"), msg("b", "bob"), msg("c", "me", { created_at: "2026-06-10T09:00:00Z" })];
    const plan = deletePlan(list, facts);
    expect(plan.candidates.map((m) => m.id)).toEqual(["a"]);
    expect(plan.showBox).toBe(true);
    expect(plan.boxDefault).toBe(true);
    expect(deleteBody(list, plan, true, false)).toEqual({ key: "chat.deleteSomeForEveryone", params: { n: 1, rest: 2 } });
    expect(deleteSets(list, plan, true)).toEqual({ everyone: ["a"], me: ["b", "c"] });
    expect(deleteSets(list, plan, false)).toEqual({ everyone: [], me: ["a", "b", "c"] });
  });

  it("a moderator's list with another's message starts unticked", () => {
    const plan = deletePlan([msg("b", "bob")], { ...facts, canModerate: true });
    expect(plan.othersCandidate).toBe(true);
    expect(plan.boxDefault).toBe(false);
    expect(deleteBody([msg("b", "bob")], plan, false, false)).toEqual({ key: "chat.deleteForMeBody" });
  });
});
