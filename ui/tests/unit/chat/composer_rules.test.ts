import { describe, expect, it } from "vitest";
import {
  closeShortcode, emojiOffers, enterAction, labelHas, lengthState, previewUrl, pushRecent, shortcodeQueryAt, slowModeUntil, waitText,
  type EmojiEntry,
} from "../../../src/features/composer/parts/composer_rules";
import { buildEmojiData, emojiDataNow, loadEmojiData, localizeEmojiData, type CldrNames } from "../../../src/features/composer/parts/emoji_data";
import { composerStore } from "../../../src/features/composer/store/composer_store";
import compact from "emojibase-data/en/compact.json";
import codes from "emojibase-data/en/shortcodes/emojibase.json";
import cldrAr from "cldr-annotations-modern/annotations/ar/annotations.json";
import cldrArDerived from "cldr-annotations-derived-modern/annotationsDerived/ar/annotations.json";
import { msg } from "../message/fixture";
import { groupForSending } from "../../../src/features/media";
import type { StagedFile } from "../../../src/ipc/types";

const keys = { shiftKey: false, ctrlKey: false, metaKey: false };

describe("length and Enter", () => {
  it("4000 characters send, 4001 are too long; the counter shows from 3500", () => {
    expect(lengthState("a".repeat(4000))).toEqual({ n: 4000, counter: true, tooLong: false });
    expect(lengthState("a".repeat(4001)).tooLong).toBe(true);
    expect(lengthState("a".repeat(3499)).counter).toBe(false);
    expect(lengthState("😀".repeat(4000)).tooLong).toBe(false);
  });
  it.each([
    ["plain text", "hello", keys, "send"],
    ["Shift", "hello", { ...keys, shiftKey: true }, "newline"],
    ["inside an open code block", "```js\nlet a", keys, "newline"],
    ["after the closing fence", "```\na\n```", keys, "send"],
    ["Ctrl inside a code block", "```\na", { ...keys, ctrlKey: true }, "send"],
  ])("Enter with %s", (_n, before, e, want) => {
    expect(enterAction(before, e)).toBe(want);
  });
});

describe("emoji shortcodes", () => {
  it.each([
    ["at the start", ":sm", 3, { start: 0, query: "sm" }],
    ["after a blank", "hi :smi", 7, { start: 3, query: "smi" }],
    ["after an opening bracket", "(:ok", 4, { start: 1, query: "ok" }],
    ["one letter", "hi :s", 5, null],
    ["right after a letter", "a:smile", 7, null],
    ["inside inline code", "`(:smile", 8, null],
    ["after inline code", "`a` (:smile", 11, { start: 5, query: "smile" }],
    ["a time of day", "at 10:30", 8, null],
  ])("query %s", (_n, text, caret, want) => {
    expect(shortcodeQueryAt(text, caret)).toEqual(want);
  });

  const data = buildEmojiData(compact as never, codes as never);
  it("the data package gives shortcodes and the offers rank exact before prefix", () => {
    expect(data.byCode.get("thumbsup")?.startsWith("👍")).toBe(true);
    const offers = emojiOffers(data.list, "smile", []);
    expect(offers.length).toBeLessThanOrEqual(8);
    expect(offers[0].shortcodes).toContain("smile");
  });
  describe("in Arabic", () => {
    const ar = localizeEmojiData(data, {
      ...(cldrArDerived as unknown as { annotationsDerived: { annotations: Record<string, CldrNames> } }).annotationsDerived.annotations,
      ...(cldrAr as unknown as { annotations: { annotations: Record<string, CldrNames> } }).annotations.annotations,
    });
    const entry = (emoji: string) => ar.list.find((e) => e.emoji === emoji)!;
    it.each([
      ["with the variation selector here and none in CLDR", "\u2764\uFE0F", "قلب أحمر", "red heart"],
      ["without one in either", "😂", "وجه بدموع فرح", "face with tears of joy"],
      ["named only among the derived sequences", "👨\u200D🦰", "رجل: شعر أحمر", "man: red hair"],
      ["that CLDR does not name yet: the English name stays", "\u{1FAE9}", "face with bags under eyes", undefined],
    ])("an emoji %s", (_n, emoji, label, english) => {
      expect(entry(emoji).label).toBe(label);
      expect(entry(emoji).altLabel).toBe(english);
    });
    it.each([
      ["an Arabic keyword", "إبهام", "👍\uFE0F"],
      ["a word inside an Arabic keyword", "أحمر", "\u2764\uFE0F"],
      ["an English shortcode", "thumbsup", "👍\uFE0F"],
      ["an English tag", "heart", "\u2764\uFE0F"],
    ])("finds by %s", (_n, query, emoji) => {
      expect(emojiOffers(ar.list, query, []).map((e) => e.emoji)).toContain(emoji);
    });
    it("the English name still matches the label search; shortcodes and the English set are untouched", () => {
      expect(labelHas(entry("😂"), "tears of joy")).toBe(true);
      expect(labelHas(entry("😂"), "دموع فرح")).toBe(true);
      expect(ar.byCode.get("thumbsup")).toBe(data.byCode.get("thumbsup"));
      expect(data.list.find((e) => e.emoji === "😂")!.label).toBe("face with tears of joy");
    });
    it("each language loads once and keeps its own names", async () => {
      expect(emojiDataNow("ar")).toBeNull();
      const [a, again, en] = await Promise.all([loadEmojiData("ar"), loadEmojiData("ar"), loadEmojiData("en")]);
      expect(again).toBe(a);
      expect(emojiDataNow("ar")).toBe(a);
      expect(a.list.find((e) => e.emoji === "👍\uFE0F")!.label).toBe("قبول");
      expect(en.list.find((e) => e.emoji === "👍\uFE0F")!.label).toBe("thumbs up");
    });
  });
  it("recently used emoji win ties", () => {
    const a: EmojiEntry = { emoji: "A", label: "a", shortcodes: ["cat_face"], tags: [], group: 0 };
    const b: EmojiEntry = { emoji: "B", label: "b", shortcodes: ["cat_2"], tags: [], group: 0 };
    expect(emojiOffers([a, b], "cat", ["B"]).map((e) => e.emoji)).toEqual(["B", "A"]);
  });
  it("the closing colon of a known shortcode becomes its emoji, typed one character at a time", () => {
    let text = "";
    for (const ch of "hi :thumbsup:") {
      text += ch;
      const r = closeShortcode(text, text.length, (c) => data.byCode.get(c));
      if (r) text = r.text;
    }
    expect(text).toBe(`hi ${data.byCode.get("thumbsup")}`);
    expect(closeShortcode("hi :nosuchcode:", 15, (c) => data.byCode.get(c))).toBeNull();
  });
  it("the recent list keeps 27, newest first, without repeats", () => {
    let r: string[] = [];
    for (let i = 0; i < 30; i++) r = pushRecent(r, String(i));
    r = pushRecent(r, "10");
    expect(r).toHaveLength(27);
    expect(r[0]).toBe("10");
    expect(r.filter((x) => x === "10")).toHaveLength(1);
  });
});

describe("links, batches and slow mode", () => {
  it.each([
    ["see https://example.org/a.", "https://example.org/a"],
    ["(http://x.org/b?q=1)!", "http://x.org/b?q=1"],
    ["رابط https://example.org/ص،", "https://example.org/ص"],
    ["no link ftp://x.org", null],
  ])("preview url of %s", (text, want) => {
    expect(previewUrl(text)).toBe(want);
  });
  it("eleven media go as albums of 6 and 5, a document alone after them", () => {
    const media = Array.from({ length: 11 }, (_, i) => ({ token: `m${i}`, name: `v${i}.MP4` }));
    const b = groupForSending([...media.slice(0, 4), { token: "d", name: "notes.pdf" }, ...media.slice(4)]);
    expect(b.map((x) => x.length)).toEqual([6, 5, 1]);
    expect(b[2][0].token).toBe("d");
    expect(b[0][0].token).toBe("m0");
  });
  it("slow mode waits for the later of the service's time and the noted send", () => {
    const mod = { permissions: { send: "all", add_members: "all", edit_info: "all", pin: "all" }, slow_mode_seconds: 30, is_owner: false, can_moderate: false, can_send: true, restricted_until: null, next_send_at: "2026-12-27T10:00:00Z" };
    const server = Date.parse("2026-12-27T10:00:00Z");
    expect(slowModeUntil(mod, server)).toBe(server + 30_000);
    expect(slowModeUntil(mod, server - 60_000)).toBe(server);
    expect(slowModeUntil({ ...mod, can_moderate: true }, server)).toBeNull();
    expect(slowModeUntil({ ...mod, slow_mode_seconds: 0 }, server)).toBeNull();
    expect(slowModeUntil(mod, undefined)).toBe(server);
    expect(slowModeUntil({ ...mod, next_send_at: "garbage" }, undefined)).toBeNull();
    expect(slowModeUntil({ ...mod, next_send_at: "garbage" }, server)).toBe(server + 30_000);
    expect(slowModeUntil(null, server)).toBeNull();
    expect(waitText(61_001)).toBe("1:02");
  });
});

describe("composer modes", () => {
  it("reply clears an edit, edit clears a reply, cancel clears both; staged files come out once", () => {
    const s = composerStore.getState();
    const m = msg({ conversation_id: "c1" });
    s.edit(m);
    s.reply(m, "quote");
    expect(composerStore.getState().editing.c1).toBeUndefined();
    expect(composerStore.getState().replyQuote.c1).toBe("quote");
    s.edit(m);
    expect(composerStore.getState().replyTo.c1).toBeUndefined();
    s.cancel("c1");
    expect(composerStore.getState().editing.c1).toBeUndefined();
    s.addStaged("c1", [{ token: "t", name: "a" } as StagedFile]);
    expect(composerStore.getState().takeStaged("c1")).toHaveLength(1);
    expect(composerStore.getState().takeStaged("c1")).toHaveLength(0);
    s.reset();
  });
});
