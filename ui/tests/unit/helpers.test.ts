import { describe, expect, it } from "vitest";
import { avatarTone, countCodePoints, dayLabel, daysAgo, fileBadge, formatDuration, formatSize, initials, isFuture, isInlineImage, listTime, textDirection } from "../../src/ui/format";
import { matchesShortcut, normalizedKey, shortcutLabel } from "../../src/ui/keys";
import { springEasing } from "../../src/ui/motion";
import { DEFAULT_LOOK, LOOK_SIZES, readLook, lookStore } from "../../src/theme/look";
import { keyGuard } from "../../src/app/chrome/guards";
import { frameKind } from "../../src/ui/frame";
import { isDragTarget } from "../../src/app/chrome/drag";
import { chatFilterCycle, nextMuteEnd, stepChat, stepChatFilter, unreadTotal } from "../../src/features/chat_list/store/chat_list";
import { chat } from "./fixtures";

describe("formatters", () => {
  it.each([[1023, "1023 B"], [1024, "1 KB"], [1536, "2 KB"], [1_572_864, "1.5 MB"], [1_048_576, "1 MB"], [104_857_600, "100 MB"], [2 ** 50, "1048576 GB"]])(
    "formatSize(%d)", (n, want) => expect(formatSize(n)).toBe(want));
  it.each([[-5, "0:00"], [61_500, "1:02"], [3_600_000, "60:00"]])("formatDuration(%d)", (n, want) => expect(formatDuration(n)).toBe(want));
  it.each([[".bashrc", "FILE"], ["notes", "FILE"], ["archive.tar.gz", "GZ"], ["photo.jpeg", "JPEG"], ["data.backup1", "FILE"]])(
    "fileBadge(%s)", (n, want) => expect(fileBadge(n)).toBe(want));
  it.each([["  ", "?"], ["north star team", "NT"], ["سامي الحسن", "س"], ["ana", "A"]])("initials(%j)", (n, want) => expect(initials(n)).toBe(want));
  it("avatar tones stay within 1 to 5", () => {
    expect(avatarTone("")).toBe(1);
    for (const id of ["a", "zz", "00000000-0000-4000-8000-000000000001"]) expect(avatarTone(id)).toBeGreaterThanOrEqual(1);
  });
  it("inline images need a known type and at most 20 MiB", () => {
    expect(isInlineImage("image/PNG; charset=binary", 20_971_520)).toBe(true);
    expect(isInlineImage("image/png", 20_971_521)).toBe(false);
    expect(isInlineImage("image/svg+xml", 10)).toBe(false);
  });
  it("counts code points, not UTF-16 units, and reads future times", () => {
    expect(countCodePoints("a😀b")).toBe(3);
    expect(isFuture(null)).toBe(false);
    expect(isFuture("not a date")).toBe(false);
    expect(isFuture(Date.now() + 10_000)).toBe(true);
  });
  it("day labels count calendar days and add the year only for another year", () => {
    const now = new Date(2026, 5, 15, 10, 0);
    expect(daysAgo(new Date(2026, 5, 14, 23, 59), now)).toBe(1);
    expect(dayLabel(new Date(2026, 5, 14, 1), "en", { today: "Today", yesterday: "Yesterday" }, now)).toBe("Yesterday");
    expect(dayLabel(new Date(2026, 5, 15, 1), "en", { today: "Today", yesterday: "Yesterday" }, now)).toBe("Today");
    expect(dayLabel(new Date(2025, 5, 5), "en", { today: "T", yesterday: "Y" }, new Date(2025, 5, 15))).toBe("5 June");
    expect(dayLabel(new Date(2025, 11, 28), "en", { today: "T", yesterday: "Y" }, new Date(2026, 0, 7))).toBe("28 December 2025");
    expect(listTime(new Date(2026, 5, 14), "en", "Yesterday", now)).toBe("Yesterday");
    expect(listTime(new Date(2026, 0, 2), "ar", "أمس", now)).toMatch(/^[0-9/\u200f]+$/);
  });
});

describe("shortcuts", () => {
  const ev = (over: Partial<KeyboardEvent>) => ({ key: "", code: "", metaKey: false, ctrlKey: false, altKey: false, shiftKey: false, ...over }) as KeyboardEvent;
  it("keys typed on an Arabic layout match by position", () => {
    expect(normalizedKey(ev({ key: "ن", code: "KeyK" }))).toBe("k");
    expect(normalizedKey(ev({ key: "و", code: "Comma" }))).toBe(",");
    expect(normalizedKey(ev({ key: "Enter", code: "Enter" }))).toBe("enter");
    expect(matchesShortcut(ev({ key: "ن", code: "KeyK", ctrlKey: true }), "k")).toBe(true);
  });
  it("mod is Ctrl without Cmd off Apple systems, Alt must be up, Shift exact", () => {
    expect(matchesShortcut(ev({ key: "k", ctrlKey: true, metaKey: true }), "k")).toBe(false);
    expect(matchesShortcut(ev({ key: "k", ctrlKey: true, altKey: true }), "k")).toBe(false);
    expect(matchesShortcut(ev({ key: "F", ctrlKey: true, shiftKey: true }), "f")).toBe(false);
    expect(matchesShortcut(ev({ key: "F", ctrlKey: true, shiftKey: true }), "f", true)).toBe(true);
  });
  it("labels", () => {
    expect(shortcutLabel("mod+X", false)).toBe("Ctrl X");
    expect(shortcutLabel("mod+shift+F", true)).toBe("⌘⇧F");
  });
});

describe("spring easings", () => {
  it.each([["gentle", 380, 38, 496, false], ["snappy", 620, 40, 400, true], ["pop", 520, 22, 625, true]] as const)(
    "%s lasts %d ms", (_n, k, c, ms, overshoots) => {
      const r = springEasing({ stiffness: k, damping: c });
      expect(r.duration).toBe(ms);
      const values = r.easing.slice(7, -1).split(", ");
      expect(values).toHaveLength(33);
      expect([values[0], values[32]]).toEqual(["0", "1"]);
      expect(Math.max(...r.samples) > 1.001).toBe(overshoots);
    });
});

describe("look settings", () => {
  it.each([
    ['{"size":1.1}', DEFAULT_LOOK],
    ["not json", DEFAULT_LOOK],
    ['{"size":1.25,"density":"compact","motion":"sideways"}', { ...DEFAULT_LOOK, size: 1.25, density: "compact" }],
  ])("vy.look %s", (stored, want) => {
    localStorage.setItem("vy.look", stored);
    expect(readLook()).toEqual(want);
  });
  it("step stops at either end and defaults remove the key", () => {
    const s = lookStore.getState();
    s.setSize(LOOK_SIZES[3]);
    lookStore.getState().step(+1);
    expect(lookStore.getState().size).toBe(1.25);
    s.setSize(0.9);
    lookStore.getState().step(-1);
    expect(lookStore.getState().size).toBe(0.9);
    s.setSize(1);
    expect(localStorage.getItem("vy.look")).toBeNull();
    s.setDensity("compact");
    expect(document.documentElement.getAttribute("data-density")).toBe("compact");
    s.setDensity("comfortable");
    expect(localStorage.getItem("vy.look")).toBeNull();
  });
});

describe("browser guards", () => {
  it.each([["F5", false, true], ["r", true, true], ["R", true, true], ["p", true, true], ["s", true, true], ["[", true, true], ["]", true, true], ["a", true, false], ["r", false, false]])(
    "%s with ctrl %s prevented: %s", (key, ctrl, prevented) => {
      const e = new KeyboardEvent("keydown", { key, ctrlKey: ctrl, cancelable: true, shiftKey: key === "R" });
      keyGuard(e);
      expect(e.defaultPrevented).toBe(prevented);
    });
});

describe("frame kind and drag areas", () => {
  it("the globals decide before the platform", () => {
    window.__VY_FRAME__ = null;
    expect(frameKind()).toBeNull();
    delete window.__VY_FRAME__;
    window.__VY_TITLEBAR__ = true;
    expect(frameKind()).toBe("mac");
    delete window.__VY_TITLEBAR__;
  });
  it("deep covers the subtree, bare only the element, controls and false block", () => {
    document.body.innerHTML = `<div id="deep" data-vy-drag-region="deep"><span id="t">x</span><button id="b">b</button><div data-vy-drag-region="false"><span id="no">n</span></div></div><div id="bare" data-vy-drag-region=""><span id="inbare">y</span></div>`;
    const $ = (id: string) => document.getElementById(id);
    expect(isDragTarget($("t"))).toBe(true);
    expect(isDragTarget($("b"))).toBe(false);
    expect(isDragTarget($("no"))).toBe(false);
    expect(isDragTarget($("bare"))).toBe(true);
    expect(isDragTarget($("inbare"))).toBe(false);
  });
});

describe("chat list helpers", () => {
  const a = chat("a1", { unread_count: 2 }), b = chat("b2", { unread_count: 0 }), c = chat("c3", { unread_count: 1 });
  it("Alt+arrow wraps and skips the open chat", () => {
    const list = [a, b, c];
    expect(stepChat(list, null, 1)?.id).toBe("a1");
    // With no chat open, Alt+Up starts from the last chat, not the one before it.
    expect(stepChat(list, null, -1)?.id).toBe("c3");
    expect(stepChat(list, "c3", 1)?.id).toBe("a1");
    expect(stepChat(list, "a1", 1, true)?.id).toBe("c3");
    expect(stepChat([], null, 1)).toBeNull();
  });
  it("the filter cycle goes through the folders and treats others as all", () => {
    const folders = { version: 1, folders: [{ id: "f2", position: 2 }, { id: "f1", position: 1 }] as never };
    expect(chatFilterCycle(folders)).toEqual(["all", "unread", "groups", "folder:f1", "folder:f2"]);
    expect(stepChatFilter("archive", folders, 1)).toBe("unread");
    expect(stepChatFilter("all", folders, -1)).toBe("folder:f2");
    expect(stepChatFilter("all", null, -1)).toBe("groups");
  });
  it("the unread total leaves out muted chats and incoming requests", () => {
    const now = Date.parse("2026-06-01T00:00:00Z");
    const muted = chat("m", { unread_count: 5, settings: { ...a.settings, muted_until: "2026-06-02T00:00:00Z" } });
    const over = chat("o", { unread_count: 4, settings: { ...a.settings, muted_until: "2026-05-01T00:00:00Z" } });
    const bad = chat("x", { unread_count: 1, settings: { ...a.settings, muted_until: "garbage" } });
    const req = chat("r", { unread_count: 7, request: { state: "pending", by_user_id: "someone" } });
    const mine = chat("q", { unread_count: 3, request: { state: "pending", by_user_id: "me" } });
    const all = Object.fromEntries([a, muted, over, bad, req, mine].map((x) => [x.id, x]));
    expect(unreadTotal(all, "me", now)).toBe(2 + 4 + 3);
  });
  it("the unread total's clock wakes only at the next mute's end", () => {
    const now = Date.parse("2026-06-01T00:00:00Z");
    const at = (id: string, until: string | null) => chat(id, { settings: { ...a.settings, muted_until: until } as never });
    const list = (...cs: ReturnType<typeof chat>[]) => Object.fromEntries(cs.map((x) => [x.id, x]));
    expect(nextMuteEnd(list(a, b), now)).toBeNull();
    expect(nextMuteEnd(list(at("p", "2026-05-01T00:00:00Z"), at("g", "garbage"), at("n", null)), now)).toBeNull();
    expect(nextMuteEnd(list(at("l", "2026-06-03T00:00:00Z"), at("s", "2026-06-02T00:00:00Z"), at("p", "2026-05-01T00:00:00Z")), now))
      .toBe(Date.parse("2026-06-02T00:00:00Z"));
  });
});

describe("textDirection", () => {
  it.each([
    ["Thanks! How do I find people here?", "ltr"],
    ["مرحبا، كيف الحال؟", "rtl"],
    ["أنت: \u2068Thanks!\u2069", "rtl"],
    ["You: \u2068مرحبا\u2069", "ltr"],
    ["\u2068Thanks?\u2069", "ltr"],
    ["12:30 👍", undefined],
  ])("%s reads %s", (text, want) => expect(textDirection(text)).toBe(want));
});
