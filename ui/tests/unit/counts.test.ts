import { beforeAll, describe, expect, it } from "vitest";
import { previewText } from "../../src/features/chat/parts/preview";
import { loadDictionary, translate, type Language, type Translator } from "../../src/i18n/i18n";
import { albumText, counted } from "../../src/ui/counts";
import { msg } from "./message/fixture";

const tr = (lang: Language): Translator => (k, p) => translate(lang, k, p);

beforeAll(() => loadDictionary("ar"));

describe("texts that count", () => {
  it.each([
    ["en", 1, "stickers.countOne", "stickers.count", "1 sticker"],
    ["en", 2, "stickers.countOne", "stickers.count", "2 stickers"],
    ["en", 0, "search.countOne", "search.count", "0 messages"],
    ["en", 1, "search.countOne", "search.count", "1 message"],
    ["en", 1, "search.countFilesOne", "search.countFiles", "1 file"],
    ["ar", 1, "stickers.countOne", "stickers.count", "ملصق واحد"],
    ["ar", 2, "stickers.countOne", "stickers.count", "الملصقات: 2"],
    ["ar", 1, "search.countOne", "search.count", "رسالة واحدة"],
    // the noun first: its form does not change with the number
    ["ar", 7, "search.countOne", "search.count", "الرسائل: 7"],
    ["ar", 11, "search.countFilesOne", "search.countFiles", "الملفات: 11"],
  ] as const)("%s %i", (lang, n, one, many, want) => {
    expect(counted(tr(lang), n, one, many)).toBe(want);
  });

  it("keeps the caller's other values in both forms", () => {
    expect(counted(tr("en"), 1, "search.countFromOne", "search.countFrom", { name: "Ana" })).toBe("1 message from Ana");
    expect(counted(tr("en"), 3, "search.countFromOne", "search.countFrom", { name: "Ana" })).toBe("3 messages from Ana");
    expect(counted(tr("en"), 1, "stickers.importedSkippedOne", "stickers.importedSkipped", { title: "Cats" }))
      .toBe("Imported “Cats”. 1 sticker couldn't be used.");
  });
});

describe("an album's label names what it holds", () => {
  it.each([
    ["en", ["photo", "photo"], "Album, 2 photos"],
    ["en", ["video", "video", "video"], "Album, 3 videos"],
    ["en", ["photo", "video"], "Album, 1 photo and 1 video"],
    ["en", ["photo", "video", "photo"], "Album, 2 photos and 1 video"],
    ["ar", ["photo", "photo"], "ألبوم، الصور: 2"],
    ["ar", ["photo", "video"], "ألبوم، صورة واحدة، مقطع فيديو واحد"],
  ] as const)("%s %j", (lang, kinds, want) => {
    expect(albumText(tr(lang), kinds)).toBe(want);
  });

  it("in the chat list's line", () => {
    const file = (id: string, filename: string, content_type: string) => ({ id, filename, content_type, size_bytes: 20_000 });
    const both = [file("a1", "beach.jpg", "image/jpeg"), file("a2", "waves.mp4", "video/mp4")];
    expect(previewText(msg({ kind: "file", body: null, attachment: both[0] as never, attachments: both as never }), tr("en")))
      .toBe("Album, 1 photo and 1 video");
  });
});
