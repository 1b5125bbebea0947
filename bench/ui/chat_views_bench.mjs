// Felt-time benchmark of the chat screens in Debian's chromium, the whole window as the
// program serves it (the built UI, the shell's layout) against a scripted core
// (bench_bridge.js). Each figure is timed until the main thread is idle:
//   - the chat list of 1,000 chats arriving (in a window done with its start, and as a
//     start's first list);
//   - opening a chat whose 10,000 unread messages run past the first page, until it
//     settles (no scroll change and no request for a second), in a window done with its
//     start and, apart, clicked as soon as the list is drawn;
//   - a chat switch, from the click to the new chat's messages painted;
//   - main-thread time per message while messages arrive in the open chat;
//   - the frames while a timeline of 5,000 messages is scrolled.
// Given other UI folders (built the same way), it runs them in turn, round by round, and
// prints each beside the first. It prints; it never fails.
//
//   node chat_views_bench.mjs UI_DIR [ANCHOR_UI_DIR ...]     VY_BENCH_RUNS=N (5)
import { createRequire } from "node:module";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { page, serve, unreadReady } from "./pages.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const trees = process.argv.slice(2).map((d) => path.resolve(d));
if (!trees.length) trees.push(path.resolve(here, "../../ui"));
const require = createRequire(path.join(trees[0], "package.json"));
const { chromium } = require("playwright-core");
const runs = Number(process.env.VY_BENCH_RUNS ?? 5);
// VY_BENCH_ONLY=list,open,switch,arrive,scroll runs some of the figures
const only = new Set((process.env.VY_BENCH_ONLY ?? "list,open,switch,arrive,scroll").split(","));
const log = (...a) => { if (process.env.VY_BENCH_VERBOSE) console.error(...a); };

// the list arriving into a window that is done with its start (an empty list first, the
// later screens loaded), and, apart, as the first list of a start, which the later
// screens follow
async function chatList(browser, url) {
  const time = () => window.__bench.afterScreens().then(async () => {
    const t0 = performance.now();
    window.__bench.list(window.__items);
    return (await window.__idle()) - t0;
  });
  let p = await page(browser, url, 1000);
  await p.evaluate(() => window.__bench.list([]));
  await p.locator(".side-empty").waitFor();
  const ms = await p.evaluate(time);
  const rows = await p.locator(".rows-scroll .row").count();
  await p.context().close();
  p = await page(browser, url, 1000);
  await p.evaluate(() => window.__idle());
  const first = await p.evaluate(async () => { const t0 = performance.now(); window.__bench.list(window.__items); return (await window.__idle()) - t0; });
  await p.context().close();
  return { ms, rows, first };
}

async function openUnread(browser, url, early) {
  const p = await unreadReady(browser, url, early);
  const r = await p.evaluate(() => window.__bench.openSettled());
  await p.context().close();
  return r;
}

async function chatSwitch(browser, url) {
  const p = await page(browser, url, 50);
  await p.evaluate(() => window.__bench.list(window.__items));
  await p.locator(".rows-scroll .row").nth(3).waitFor();
  const times = [];
  for (const i of [49, 44, 39, 49, 44, 39]) {
    await p.evaluate(() => window.__idle());
    times.push(await p.evaluate((i) => new Promise((done) => {
      const hex = (n, w) => n.toString(16).padStart(w, "0");
      const want = `${hex(60 + (i % 5), 8)}-${hex(i, 4)}-4000-8000-00000000000a`;
      const rows = [...document.querySelectorAll(".rows-scroll .row")];
      const row = rows.find((r) => [`Person ${i}`, `Group ${i}`].includes(r.querySelector(".row-name")?.textContent ?? ""));
      const t0 = performance.now();
      const look = () => {
        const shown = (document.querySelector(`section.chat [data-row-message="${want}"]`)?.getBoundingClientRect().height ?? 0) > 0;
        // shown in this frame's layout: on screen with the next paint
        if (shown) requestAnimationFrame(() => done(performance.now() - t0)); else requestAnimationFrame(look);
      };
      row.click();
      requestAnimationFrame(look);
    }), i));
  }
  await p.context().close();
  return times;
}

async function arriving(browser, url) {
  const p = await page(browser, url, 1000);
  await p.evaluate(() => window.__bench.list(window.__items));
  await p.locator(".rows-scroll .row").first().waitFor();
  await p.locator(".rows-scroll .row").first().click();
  await p.locator("section.chat .tl-row").first().waitFor();
  await p.evaluate(() => window.__idle());
  const cdp = await p.context().newCDPSession(p);
  await cdp.send("Performance.enable");
  const task = async () => (await cdp.send("Performance.getMetrics")).metrics.find((m) => m.name === "TaskDuration").value;
  const n = 40;
  const before = await task();
  await p.evaluate((n) => new Promise((done) => {
    // into the chat the click opened (the list's top row), which is on screen
    const c = window.__bench.calls.filter((x) => x.command === "chat_open").pop().args.conversationId;
    const i = parseInt(c.slice(4, 8), 16);
    let k = 0;
    const id = setInterval(() => {
      window.__bench.arrive(c, i);
      if (++k === n) { clearInterval(id); setTimeout(() => window.__idle().then(done), 300); }
    }, 100);
  }), n);
  const after = await task();
  await p.context().close();
  return ((after - before) * 1000) / n;
}

async function scrolling(browser, url) {
  const p = await page(browser, url, 20, { last: 5000, read: 5000, openMs: 5 });
  await p.evaluate(() => window.__bench.list(window.__items));
  await p.locator(".rows-scroll .row").first().waitFor();
  // the window holds all 5,000 messages
  await p.evaluate(() => { window.__VY__.invoke("chat_jump_to", { conversationId: window.__bench.chatId(0), seq: 1 }); });
  await p.locator(".rows-scroll .row").first().click();
  await p.locator("section.chat .tl-row").first().waitFor();
  await p.evaluate(async () => {
    const c = window.__bench.chatId(0);
    while (window.__bench.held(c) < 5000) await window.__VY__.invoke("chat_load_newer", { conversationId: c });
  });
  await p.waitForTimeout(500);
  await p.evaluate(() => { const el = document.querySelector(".msgs"); el.scrollTop = el.scrollHeight; });
  await p.evaluate(() => window.__idle());
  const frames = await p.evaluate(() => new Promise((done) => {
    const el = document.querySelector(".msgs");
    const out = [];
    let last = performance.now();
    const t0 = last;
    const step = () => {
      const now = performance.now();
      out.push(now - last);
      last = now;
      el.scrollTop -= 120;
      if (now - t0 < 4000 && el.scrollTop > 0) requestAnimationFrame(step); else done(out.slice(1));
    };
    requestAnimationFrame(step);
  }));
  await p.context().close();
  return { over: frames.filter((f) => f > 25).length, over16: frames.filter((f) => f > 16.7).length, count: frames.length, worst: Math.max(...frames) };
}

const median = (a) => [...a].sort((x, y) => x - y)[Math.floor(a.length / 2)];
const servers = await Promise.all(trees.map((t) => serve(path.join(t, "dist"))));
const urls = servers.map((s) => `http://127.0.0.1:${s.address().port}/`);
const browser = await chromium.launch({ executablePath: process.env.VY_CHROMIUM ?? "/usr/bin/chromium", args: ["--disable-gpu", "--no-first-run"] });
const out = trees.map(() => ({ list: [], first: [], rows: [], open: [], openEarly: [], changes: [], held: [], capped: 0, divTop: [], sw: [], arrive: [], over: [], over16: [], count: [], worst: [] }));
try {
  for (let i = 0; i < runs; i++) {
    for (let k = 0; k < trees.length; k++) {
      const o = out[k], url = urls[k];
      if (only.has("list")) { const l = await chatList(browser, url); o.list.push(l.ms); o.first.push(l.first); o.rows.push(l.rows); log(k, "list", l); }
      if (only.has("open")) {
        const u = await openUnread(browser, url, false); o.open.push(u.ms); o.changes.push(u.changes); o.held.push(u.held); o.capped += u.capped ? 1 : 0; o.divTop.push(u.dividerTop);
        log(k, "open", u);
        const e = await openUnread(browser, url, true); o.openEarly.push(e.ms); o.capped += e.capped ? 1 : 0;
        log(k, "open early", e);
      }
      if (only.has("switch")) { const w = await chatSwitch(browser, url); o.sw.push(...w); log(k, "switch", w); }
      if (only.has("arrive")) { const a = await arriving(browser, url); o.arrive.push(a); log(k, "arrive", a); }
      if (only.has("scroll")) { const s = await scrolling(browser, url); o.over.push(s.over); o.over16.push(s.over16); o.count.push(s.count); o.worst.push(s.worst); log(k, "scroll", s); }
    }
  }
  const name = (k) => (k === 0 ? "this tree" : `anchor ${k} (${path.relative(process.cwd(), trees[k]) || trees[k]})`);
  const ratio = (a, b) => (b > 0 ? ` (${(a / b).toFixed(2)}x of anchor)` : "");
  for (let k = 0; k < trees.length; k++) {
    const o = out[k], a = out[trees.length > 1 && k === 0 ? 1 : 0];
    const r = (x, y) => (k === 0 && trees.length > 1 ? ratio(x, y) : "");
    console.log(`${name(k)}, median of ${runs} rounds:`);
    if (only.has("list")) {
      console.log(`  chat list of 1,000 chats, until idle: ${median(o.list).toFixed(1)} ms, ${median(o.rows)} rows drawn${r(median(o.list), median(a.list))}; goal under 50 ms`);
      console.log(`    as the first list of a start, the later screens loading after it: ${median(o.first).toFixed(1)} ms${r(median(o.first), median(a.first))}`);
    }
    if (only.has("open")) {
      console.log(`  open at 10,000 unread: settled ${median(o.open).toFixed(0)} ms${o.capped ? ` (${o.capped} rounds cut at 40 s)` : ""}, ${median(o.changes)} screen changes, ${median(o.held)} messages loaded, divider ${median(o.divTop)} px below the top${r(median(o.open), median(a.open))}; goal 300 ms`);
      console.log(`    clicked as soon as the list is drawn, the chat pane's screens maybe still loading: ${median(o.openEarly).toFixed(0)} ms (rounds ${o.openEarly.map((x) => x.toFixed(0)).join(", ")})${r(median(o.openEarly), median(a.openEarly))}`);
    }
    if (only.has("switch")) console.log(`  chat switch, click to painted: ${median(o.sw).toFixed(1)} ms${r(median(o.sw), median(a.sw))}; goal 100 ms`);
    if (only.has("arrive")) console.log(`  messages arriving in the open chat: ${median(o.arrive).toFixed(1)} ms of main-thread time a message${r(median(o.arrive), median(a.arrive))}; goal 15 ms across the process tree`);
    if (only.has("scroll")) console.log(`  timeline of 5,000 messages scrolled: ${median(o.over)} frames over 25 ms (${median(o.over16)} over 16.7) of ${median(o.count)}, longest ${median(o.worst).toFixed(1)} ms${r(median(o.worst), median(a.worst))}; goal none over 25 ms`);
  }
} finally {
  await browser.close();
  for (const s of servers) s.close();
}
