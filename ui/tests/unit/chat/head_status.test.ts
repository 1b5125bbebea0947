import { describe, expect, it } from "vitest";
import { headStatus, lastSeenText } from "../../../src/features/conversation/screen/head_status";
import { translate, type Key } from "../../../src/i18n/i18n";
import type { ConversationSummary } from "../../../src/ipc/types";

const t = ((key: Key, p?: Record<string, unknown>) => translate("en", key, p as never)) as never;
const base = { id: "c1", kind: "group", member_count: 0, channel: null, other_user: null } as unknown as ConversationSummary;
const dm = { ...base, kind: "dm", other_user: { id: "u1", username: "ana.k", display_name: "Ana" } } as ConversationSummary;
const none = { typing: null, details: undefined, online: false, lastSeen: null, t };

describe("the chat header's status line", () => {
  it.each([
    ["the saved chat's hint, before typing", { ...base, kind: "saved" }, { ...none, typing: "Ana is typing…" }, "Your notes and saved messages"],
    ["typing before the member count", { ...base, member_count: 3 }, { ...none, typing: "Ana is typing…" }, "Ana is typing…"],
    ["a channel's topic", { ...base, kind: "channel", member_count: 9, channel: { topic: "Releases" } }, none, "Releases"],
    ["the summary's member count", { ...base, member_count: 3 }, none, "3 members"],
    ["the details' count without one", base, { ...none, details: { members: [{}, {}] } }, "2 members"],
    ["online", dm, { ...none, online: true, lastSeen: "last seen recently" }, "Online"],
    ["last seen", dm, { ...none, lastSeen: "last seen recently" }, "last seen recently"],
    ["the username when nothing is known", dm, none, "@ana.k"],
  ])("%s", (_n, entry, o, want) => {
    expect(headStatus(entry as ConversationSummary, o as never)?.text).toBe(want);
  });

  it("tells last seen by day, or by bucket, and nothing for never", () => {
    const now = new Date(2026, 11, 27, 15, 0).getTime();
    expect(lastSeenText(new Date(2026, 11, 27, 9, 5).toISOString(), undefined, t, "en", now)).toMatch(/^last seen today at 0?9:05/);
    expect(lastSeenText(new Date(2026, 11, 26, 21, 0).toISOString(), undefined, t, "en", now)).toMatch(/^last seen yesterday at (9:00\sPM|21:00)$/);
    expect(lastSeenText(new Date(2026, 11, 2).toISOString(), undefined, t, "en", now)).toBe("last seen Dec 2");
    expect(lastSeenText(undefined, "within_week", t, "en", now)).toBe("last seen within a week");
    expect(lastSeenText(undefined, "never", t, "en", now)).toBeNull();
  });
});
