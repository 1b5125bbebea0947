// What a start fetches: the shell, the boot card and the chat list first; the open chat,
// the dialogs and the other screens only once the list is on screen.
import assert from "node:assert/strict";
import { ME, settings } from "./cases.mjs";

const CHATS = ["Design team", "Release checks", "Lunch"].map((title, i) => ({
  id: `01890000-0000-7000-8000-00000000001${i}`, kind: "group", encrypted: false, title, other_user: null, last_seq: 3,
  last_read_seq: 3, last_rev: 1, unread_count: i, muted: false, settings, draft: null, scheduled_count: 0, last_message: null,
  last_message_at: new Date(Date.now() - i * 60000).toISOString(), member_count: 3, large: false, channel: null, photo: null,
  cleared_seq: 0, moderation: null, request: null,
}));
const signedIn = {
  auth_restore: { result: { kind: "signed_in", me: ME } }, app_info: { result: { version: "0.5.0", platform: "linux" } },
  e2e_required: { result: false }, e2e_status: { result: "ready" },
};

// The chunks a start leaves for later, by the names the build gives them.
const LATER = /\/assets\/(deferred|settings|calls|emojibase|compact|lottie_light|highlight_languages|livekit-client)[-.]/;

function recordScripts(page) {
  const fetched = [];
  page.on("request", (r) => { if (/\.(js|css)$/.test(new URL(r.url()).pathname)) fetched.push(new URL(r.url()).pathname); });
  return fetched;
}

// The scripts that hold the menu and tooltip primitives, by what they hold: the build
// names their shared chunks after whatever module it finds first. (The dialog's come
// with the palette, fetched right after the shell so that keys typed into it are kept.)
const PRIMITIVE = /DropdownMenu|TooltipProvider/;
function recordPrimitives(page) {
  const paths = new Set();
  let arrive;
  const arrived = new Promise((r) => { arrive = r; });
  page.on("response", async (r) => {
    const p = new URL(r.url()).pathname;
    if (!p.endsWith(".js")) return;
    try { if (PRIMITIVE.test(await r.text())) { paths.add(p); arrive(); } } catch { /* the page went on */ }
  });
  return { paths, arrived };
}

// In the page: when the first chat row came into the document.
const markFirstRow = () => {
  new MutationObserver((_, observer) => {
    if (!document.querySelector(".win .row")) return;
    window.__firstRowAt = performance.now();
    observer.disconnect();
  }).observe(document, { subtree: true, childList: true });
};

export const startCases = [
  {
    name: "start: the chat list shows before the open chat, the dialogs and the other screens are fetched; they follow",
    script: signedIn,
    async before(page) {
      page.fetched = recordScripts(page);
      page.primitives = recordPrimitives(page);
      await page.addInitScript(markFirstRow);
    },
    async run(page, { shot }) {
      await page.locator(".win").waitFor();
      await page.evaluate((items) => window.__vyTestEmit("vy://chat", { kind: "conversations", items }), CHATS);
      await page.locator(".win .row", { hasText: "Release checks" }).waitFor();
      // Once the list has been drawn, what the user may open next is fetched; not before.
      for (const name of ["deferred", "settings"]) {
        await page.waitForFunction((n) => performance.getEntriesByType("resource").some((e) => e.name.includes(`/assets/${n}-`)), name);
      }
      // The menus' primitives too follow the list, unasked.
      await page.primitives.arrived;
      const starts = await page.evaluate(() => ({
        row: window.__firstRowAt,
        scripts: performance.getEntriesByType("resource").filter((e) => /\.(js|css)$/.test(new URL(e.name).pathname))
          .map((e) => ({ path: new URL(e.name).pathname, at: e.startTime })),
      }));
      const early = starts.scripts.filter((e) => (LATER.test(e.path) || page.primitives.paths.has(e.path)) && e.at < starts.row);
      assert.deepEqual(early, [], `fetched before the first row at ${starts.row}: ${JSON.stringify(early)}`);
      assert.ok(starts.scripts.some((e) => /\/assets\/main_shell-/.test(e.path) && e.at < starts.row), JSON.stringify(starts.scripts));
      assert.ok(!page.fetched.some((p) => /\/assets\/(calls|livekit-client|lottie_light|emojibase|compact)[-.]/.test(p)), page.fetched.join(", "));
      await shot("start-chat-list");
      // The open chat and the palette come from the chunks fetched meanwhile.
      await page.locator(".row", { hasText: "Design team" }).click();
      await page.locator("section.chat").waitFor();
      await page.keyboard.press("Control+k");
      await page.getByRole("dialog").waitFor();
    },
  },
  {
    name: "start: a chat opened before the rest has arrived shows once it has, without the boot card",
    script: signedIn,
    async before(page) {
      // The later chunks arrive only when the test lets them.
      let release;
      page.gate = new Promise((r) => { release = r; });
      page.release = release;
      await page.route(/\/assets\/deferred-[^/]*\.js$/, async (route) => { await page.gate; await route.continue(); });
    },
    async run(page) {
      await page.locator(".win").waitFor();
      await page.evaluate((items) => window.__vyTestEmit("vy://chat", { kind: "conversations", items }), CHATS);
      await page.locator(".row", { hasText: "Design team" }).click();
      await page.locator(".win main.chat[aria-busy=true]").waitFor();
      assert.equal(await page.locator(".boot-card").count(), 0);
      assert.equal(await page.locator(".win .row").count(), 3);
      page.release();
      await page.locator("section.chat").waitFor();
    },
  },
  {
    name: "start: a long chat list arriving before the rest draws only the rows its box shows, its box the side bar's height",
    script: signedIn,
    async before(page) {
      // The rest never arrives here: the list stands on the start's own stylesheets.
      await page.route(/\/assets\/deferred-[^/]*\.(js|css)$/, () => undefined);
      await page.addInitScript(() => {
        window.__rowsAdded = 0;
        new MutationObserver((ms) => {
          // a row drawn into the list, or with the list it came in
          for (const m of ms) for (const n of m.addedNodes) {
            if (n.nodeType !== 1) continue;
            if (n.matches("ul.rows > li")) window.__rowsAdded++;
            window.__rowsAdded += n.querySelectorAll("ul.rows > li").length;
          }
        }).observe(document, { subtree: true, childList: true });
      });
    },
    async run(page) {
      await page.locator(".win").waitFor();
      const many = Array.from({ length: 400 }, (_, i) => ({ ...CHATS[i % 3], id: `01890000-0000-7000-8000-${String(100000000000 + i)}`, title: `Chat ${i}` }));
      await page.evaluate((items) => window.__vyTestEmit("vy://chat", { kind: "conversations", items }), many);
      await page.locator(".win .row", { hasText: "Chat 0" }).waitFor();
      const box = await page.evaluate(() => {
        const side = document.querySelector(".side").getBoundingClientRect();
        const list = document.querySelector(".rows-scroll").getBoundingClientRect();
        return { sideBottom: Math.round(side.bottom), listBottom: Math.round(list.bottom), added: window.__rowsAdded };
      });
      assert.ok(box.listBottom <= box.sideBottom, JSON.stringify(box));
      assert.ok(box.added > 0 && box.added < 40, `rows drawn for 400 chats: ${box.added}`);
      // scrolled to its end, the list draws the rows there in place of the first ones
      const names = () => page.evaluate(() => [...document.querySelectorAll(".rows-scroll ul.rows .row-name")].map((n) => n.textContent));
      const top = await names();
      await page.evaluate(() => { const el = document.querySelector(".rows-scroll"); el.scrollTop = el.scrollHeight; });
      await page.waitForFunction((first) => {
        const shown = [...document.querySelectorAll(".rows-scroll ul.rows .row-name")].map((n) => n.textContent);
        return shown.length > 0 && !shown.some((n) => first.includes(n));
      }, top.slice(0, 3));
      const end = await page.evaluate(() => {
        const list = document.querySelector(".rows-scroll").getBoundingClientRect();
        const rows = document.querySelectorAll(".rows-scroll ul.rows > li");
        return { last: Math.round(rows[rows.length - 1].getBoundingClientRect().bottom), list: Math.round(list.bottom), drawn: rows.length };
      });
      assert.ok(Math.abs(end.last - end.list) <= 1 && end.drawn < 40, JSON.stringify(end));
    },
  },
  {
    name: "start: a failed restore shows the failure card laid out from the start's own stylesheet",
    script: { auth_restore: { reject: { code: "network.offline", request_id: null } } },
    async before(page) { page.fetched = recordScripts(page); },
    async run(page, { shot }) {
      const card = page.locator(".boot-card[role=alert]");
      await card.waitFor();
      await page.getByRole("heading", { name: "Can't connect" }).waitFor();
      const style = await card.evaluate((el) => {
        const s = getComputedStyle(el);
        const h = getComputedStyle(el.querySelector("h1"));
        return { display: s.display, direction: s.flexDirection, max: s.maxInlineSize, gap: s.rowGap, margin: h.marginBlockStart };
      });
      assert.deepEqual(style, { display: "flex", direction: "column", max: "440px", gap: "8px", margin: "0px" });
      assert.deepEqual(page.fetched.filter((p) => LATER.test(p)), []);
      await shot("start-restore-failed");
    },
  },
];
