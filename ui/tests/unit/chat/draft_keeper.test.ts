import { describe, expect, it } from "vitest";
import {
  EMPTY_DRAFT, composerDraft, draftToTake, reportedDraft, shouldSave,
} from "../../../src/features/composer/parts/draft_rules";
import { PreviewCache } from "../../../src/features/composer/parts/preview_cache";
import type { LinkPreviewDraft } from "../../../src/ipc/types";

const plain = { encrypted: false, editing: false };
const d = (text: string, reply_to_id: string | null = null, reply_quote: string | null = null) => ({ text, reply_to_id, reply_quote });

describe("the composer's draft", () => {
  it.each([
    ["blank text counts as empty", composerDraft(" \n ", undefined, null), EMPTY_DRAFT],
    ["a quote only with its reply target", composerDraft("hi", undefined, "part"), d("hi")],
    ["text kept as typed", composerDraft("  hi ", "r1", "part"), d("  hi ", "r1", "part")],
    ["the service's draft, its stray quote dropped", reportedDraft({ thread_root_id: null, text: "x", reply_to_id: null, reply_quote: "q", updated_at: "" }), d("x")],
  ])("%s", (_n, got, want) => { expect(got).toEqual(want); });

  it.each([
    ["a change in a plain chat", d("hello"), EMPTY_DRAFT, plain, true],
    ["emptying a reported draft", EMPTY_DRAFT, d("hello"), plain, true],
    ["the draft the service has", d("hello"), d("hello"), plain, false],
    ["an encrypted chat", d("hello"), EMPTY_DRAFT, { encrypted: true, editing: false }, false],
    ["while editing", d("hello"), EMPTY_DRAFT, { encrypted: false, editing: true }, false],
    ["4000 characters", d("a".repeat(4000)), EMPTY_DRAFT, plain, true],
    ["4001 characters", d("a".repeat(4001)), EMPTY_DRAFT, plain, false],
  ])("saves %s: %s", (_n, box, reported, o, want) => {
    expect(shouldSave(box, reported, o)).toBe(want);
  });

  it.each([
    ["an empty box takes the reported draft", EMPTY_DRAFT, d("from web"), undefined, d("from web")],
    ["a box still holding the kept draft takes a newer one", d("old"), d("new"), d("old"), d("new")],
    ["a box the user changed keeps its text", d("mine"), d("new"), d("old"), null],
    ["nothing reported leaves the box", d("mine"), EMPTY_DRAFT, undefined, null],
    ["the same draft again changes nothing", d("old"), d("old"), d("old"), null],
  ])("%s", (_n, box, reported, kept, want) => {
    expect(draftToTake(box, reported, kept)).toEqual(want);
  });
});

describe("the link preview cache", () => {
  const card = (url: string): LinkPreviewDraft => ({ url, title: url, description: null, site_name: null, image: null, image_width: null, image_height: null });

  it("fetches a link once, keeps the last 20 and counts a failure as no preview", async () => {
    const asked: string[] = [];
    const cache = new PreviewCache(async (url) => {
      asked.push(url);
      if (url.endsWith("/bad")) throw new Error("offline");
      return card(url);
    });
    expect(await cache.get("https://a.example/0")).toEqual(card("https://a.example/0"));
    await cache.get("https://a.example/0");
    expect(asked).toEqual(["https://a.example/0"]);
    expect(await cache.get("https://a.example/bad")).toBeNull();
    for (let i = 1; i <= 18; i++) await cache.get(`https://a.example/${i}`);
    // 20 held; a use makes the first link the newest, so the failed one leaves first
    await cache.get("https://a.example/0");
    await cache.get("https://a.example/19");
    expect(asked).toHaveLength(21);
    expect(cache.has("https://a.example/bad")).toBe(false);
    expect(cache.has("https://a.example/0")).toBe(true);
    expect(cache.has("https://a.example/1")).toBe(true);
  });
});
