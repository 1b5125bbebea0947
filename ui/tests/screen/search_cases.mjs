// The search panel (the search fixture) in English and Arabic: the start view, one
// search after the second character, highlighted rows built from text, the counts and
// "999+", a file row, the date filter and the empty view. Screenshots also go to
// build/artifacts/.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const artifacts = path.resolve(here, "../../../build/artifacts");
fs.mkdirSync(artifacts, { recursive: true });

const BOB = "00000000-0000-4000-8000-0000000000b0";
const TEAM = "00000000-0000-4000-8000-0000000000c1";
const FAMILY = "00000000-0000-4000-8000-0000000000c2";
const id = (n) => `00000000-0000-4000-8000-0000000000e${n}`;
const msg = (n, chat, body, extra = {}) =>
  ({ id: id(n), conversation_id: chat, seq: n, sender_id: BOB, kind: "text", body, created_at: "2026-12-20T10:00:00Z", attachments: [], ...extra });

const answer = (ar) => {
  const word = ar ? "مدرسة" : "lunch";
  const b1 = ar ? `😀 ${word} غداً <b>ليس وسماً</b>` : `😀 ${word} tomorrow <b>not a tag</b>`;
  const b2 = ar ? `موعد ${word} في البيت` : `secret ${word} at home`;
  return {
    items: [msg(1, TEAM, b1), msg(2, FAMILY, b2),
      // one file comes as the message's attachment, an album in its attachments
      msg(3, TEAM, null, { kind: "file", attachment: { id: "00000000-0000-4000-8000-0000000000f1", filename: `${word}-menu.pdf`, size_bytes: 2048 } }),
      msg(4, FAMILY, null, { kind: "file", attachments: [{ id: "pic-1", filename: `${word}-table.jpg`,
        content_type: "image/jpeg", has_thumb: true, status: "ready", size_bytes: 4096 }] })],
    estimated_total: 1200,
    next_offset: null,
    highlights: {
      [id(1)]: { body: [{ start: 3, len: [...word].length }], files: [] },
      [id(2)]: { body: [{ start: b2.indexOf(word), len: word.length }], files: [] },
      [id(3)]: { body: [], files: [{ attachment_id: "00000000-0000-4000-8000-0000000000f1", ranges: [{ start: 0, len: word.length }] }] },
      [id(4)]: { body: [], files: [{ attachment_id: "pic-1", ranges: [{ start: 0, len: word.length }] }] },
    },
    facets: { all: 1200, files: 3, media: 0, links: 0 },
  };
};
const script = (ar) => ({
  chat_search: { result: answer(ar) },
  users_get: { result: { id: BOB, username: "bob", display_name: ar ? "بلال" : "Bob Stone" } },
  users_search: { result: [] },
});
const searches = (page) => page.evaluate(() => window.__VY_CALLS__.filter((x) => x.command === "chat_search").map((x) => x.args.query));
const both = async (page, shot, name) => {
  await shot(name);
  await page.screenshot({ path: path.join(artifacts, `${name}.png`) });
};

function searchCase(lang, w) {
  return {
    name: `search panel in ${lang === "ar" ? "Arabic" : "English"}`,
    path: `fixture/search.html?lang=${lang}`,
    script: script(lang === "ar"),
    async run(page, { shot }) {
      const input = page.getByRole("textbox", { name: w.placeholder });
      await page.getByText(w.startTitle).waitFor();
      await both(page, shot, `search-start-${lang}`);

      await input.fill(w.word.slice(0, 1));
      await page.waitForTimeout(400);
      assert.equal((await searches(page)).length, 0, "one character asks nothing");
      await input.fill(w.word);
      await page.locator(".search-row mark").first().waitFor();
      const asked = await searches(page);
      assert.equal(asked.length, 1);
      assert.deepEqual(asked[0], { q: w.word, conversation_id: null, from: null, after: null, before: null, kind: null,
        newest: false, offset: 0, limit: 20, facets: true });

      // Marks are text, never markup from the message.
      assert.equal(await page.locator(".search-row b").count(), 0);
      assert.equal(await page.locator(".search-row mark").first().textContent(), w.word);
      await page.getByText(w.countLine).waitFor();
      await page.locator(".search-tab", { hasText: "999+" }).waitFor();
      await page.getByText(`${w.word}-menu.pdf`).waitFor();
      await page.getByText("2 KB").or(page.getByText("2.0 KB")).first().waitFor();
      await page.getByText(w.inFamily).first().waitFor();
      // A picture's row shows its thumbnail, the other file its file mark.
      const thumb = page.locator(".search-file-thumb");
      await thumb.waitFor();
      assert.equal(await thumb.count(), 1);
      assert.ok((await thumb.getAttribute("src")).endsWith("/t/pic-1"), await thumb.getAttribute("src"));
      await page.waitForFunction(() => document.querySelector(".search-file-thumb")?.complete);
      assert.ok(await thumb.evaluate((img) => img.naturalWidth > 0), "the thumbnail did not load");
      assert.equal(await page.locator(".search-file-icon").count(), 1);
      await both(page, shot, `search-results-${lang}`);

      // The date filter asks again with the day's start; an empty answer shows the tips.
      await page.evaluate(() => { window.__VY_SCRIPT__.chat_search = { result: { items: [], estimated_total: 0, next_offset: null, highlights: {}, facets: { all: 0, files: 0, media: 0, links: 0 } } }; });
      await page.getByRole("button", { name: w.dateFilter }).click();
      await page.getByRole("menuitem", { name: w.last7 }).click();
      await page.getByText(w.noneFor).waitFor();
      // the query between the quotation marks of the page's language
      assert.equal(await page.locator(".search-empty p").first().textContent(), `${w.noneFor} ${w.quoted(w.word)}`);
      await page.getByRole("button", { name: w.clearFilters }).first().waitFor();
      const last = (await searches(page)).at(-1);
      assert.ok(last.after && last.after.endsWith("Z"), "the date filter sends a UTC time");
      await both(page, shot, `search-empty-${lang}`);

      // A failure shows the panel's own message.
      await page.evaluate(() => { window.__VY_SCRIPT__.chat_search = { reject: { code: "network.offline", request_id: null } }; });
      await input.fill(w.word + " x");
      await page.getByText(w.failed).waitFor();
    },
  };
}

// 60 matches answered 20 a page: scrolling reaches every one, the count line says 60
// throughout, and the Files tab moves neither tab's count.
const pagingCase = {
  name: "search panel pages through every match and keeps its counts",
  path: "fixture/search.html?lang=en",
  script: { users_search: { result: [] } },
  async run(page) {
    await page.evaluate(() => {
      const entry = {};
      Object.defineProperty(entry, "result", {
        get() {
          const q = window.__VY_CALLS__.filter((x) => x.command === "chat_search").at(-1).args.query;
          const files = q.kind === "files";
          const total = files ? 3 : 60;
          const items = [];
          for (let n = q.offset; n < Math.min(q.offset + q.limit, total); n++) {
            items.push({ id: `00000000-0000-4000-8000-${String(n).padStart(12, "0")}`, conversation_id: "00000000-0000-4000-8000-0000000000c1",
              seq: n + 1, sender_id: "00000000-0000-4000-8000-0000000000b0", kind: "text", body: `lunch number ${n + 1}`,
              created_at: "2026-12-20T10:00:00Z", attachments: [] });
          }
          const next = q.offset + q.limit < total ? q.offset + q.limit : null;
          // As the service counts: a files search's "all" is its own hits only.
          return { items, estimated_total: total, next_offset: next, highlights: {},
            facets: q.facets ? { all: total, files: 3, media: 0, links: 0 } : null };
        },
      });
      window.__VY_SCRIPT__.chat_search = entry;
    });
    await page.getByRole("textbox", { name: "Search messages, files and people" }).fill("lunch");
    await page.getByText("60 messages").waitFor();
    const results = page.getByLabel("Results", { exact: true });
    for (let shown = 20; shown < 60; shown = await page.locator(".search-row").count()) {
      await results.evaluate((el) => { el.scrollTop = el.scrollHeight; });
      await page.locator(".search-row").nth(shown).waitFor();
    }
    await page.getByText("lunch number 60", { exact: true }).waitFor();
    assert.equal(await page.locator(".search-row").count(), 60);
    await page.getByText("60 messages").waitFor();
    const tabCount = (name) => page.getByRole("tab", { name: new RegExp(name) }).locator(".search-tab-count").textContent();
    assert.equal(await tabCount("Messages"), "60");
    assert.equal(await tabCount("Files"), "3");
    await page.getByRole("tab", { name: /Files/ }).click();
    await page.getByText("3 files", { exact: true }).waitFor();
    assert.equal(await tabCount("Messages"), "60", "the Messages count moved on the Files tab");
    assert.equal(await tabCount("Files"), "3");
  },
};

export const searchCases = [
  pagingCase,
  searchCase("en", { placeholder: "Search messages, files and people", startTitle: "Search all your chats", word: "lunch",
    countLine: "1200 messages", inFamily: "in Family", dateFilter: "Filter by date", last7: "Last 7 days", noneFor: "Nothing found for",
    quoted: (q) => `“${q}”`, clearFilters: "Clear filters", failed: "Search isn't available right now. Try again in a moment." }),
  searchCase("ar", { placeholder: "ابحث في الرسائل والملفات والأشخاص", startTitle: "ابحث في كل محادثاتك", word: "مدرسة",
    countLine: "الرسائل: 1200", inFamily: "في العائلة", dateFilter: "التصفية حسب التاريخ", last7: "آخر 7 أيام", noneFor: "لا توجد نتائج لـ",
    quoted: (q) => `«${q}»`, clearFilters: "مسح عوامل التصفية", failed: "البحث غير متاح الآن. حاول بعد قليل." }),
];
