// The built UI in WebKitGTK (the program's web view engine): MiniBrowser driven by
// WebKitWebDriver under a virtual display, with the scripted stand-in for the shell's
// bridge. Screenshots go to test-artifacts/. VY_WEBKIT_ONLY=<part of a name> runs those cases.
import http from "node:http";
import net from "node:net";
import fs from "node:fs";
import path from "node:path";
import { spawn, spawnSync } from "node:child_process";
import { fileURLToPath } from "node:url";
import { serveFixture } from "../fixture/serve.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const dist = path.resolve(here, "../../dist");
// The spaces screens exist only in the enterprise edition's build.
const enterpriseDist = path.resolve(here, "../../dist-enterprise");
const artifacts = path.resolve(here, "../../test-artifacts");
const browser = process.env.VY_MINIBROWSER ?? "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser";
const driverBin = process.env.VY_WEBKIT_DRIVER ?? "WebKitWebDriver";
fs.mkdirSync(artifacts, { recursive: true });

// Without a display, run again under a virtual one.
if (!process.env.DISPLAY && !process.env.VY_WEBKIT_NESTED) {
  const r = spawnSync("xvfb-run", ["-a", "-s", "-screen 0 1280x800x24 -nolisten tcp", process.execPath, fileURLToPath(import.meta.url)], {
    stdio: "inherit", env: { ...process.env, VY_WEBKIT_NESTED: "1" },
  });
  if (r.error) {
    console.log(`webkit: no virtual display (${r.error.message}), skipped`);
    process.exit(0);
  }
  process.exit(r.status ?? 1);
}

if (!fs.existsSync(browser)) {
  console.log("webkit: MiniBrowser not installed, skipped");
  console.log("webkit: 0 passed, 0 failed");
  process.exit(0);
}

const stub = fs.readFileSync(path.join(here, "../screen/bridge_stub.js"), "utf8");
const scenarios = {
  booting: { auth_restore: { hold: true } },
  signedIn: {
    auth_restore: { result: { kind: "signed_in", me: { id: "me", username: "noor", display_name: "Noor", locale: "en", privacy: {} } } },
    app_info: { result: { version: "0.5.0", platform: "linux" } },
  },
  // the page around a chat's first unread message is fetched and answered by the case itself
  firstUnread: {
    auth_restore: { result: { kind: "signed_in", me: { id: "me", username: "noor", display_name: "Noor", locale: "en", privacy: {} } } },
    app_info: { result: { version: "0.5.0", platform: "linux" } },
    chat_jump_to: { hold: true },
  },
  searching: {
    auth_restore: { result: { kind: "signed_in", me: { id: "me", username: "noor", display_name: "Noor", locale: "en", privacy: {} } } },
    app_info: { result: { version: "0.5.0", platform: "linux" } },
    users_get: { result: { id: "u", username: "sami", display_name: "سامي الحسن" } },
    chat_search: { result: { items: [
      { id: "00000000-0000-4000-8000-0000000000e1", conversation_id: "b", seq: 3, sender_id: "u", kind: "text", body: "😀 the lunch plan for Friday", created_at: "2026-12-20T10:00:00Z", attachments: [] },
      { id: "00000000-0000-4000-8000-0000000000e2", conversation_id: "b", seq: 4, sender_id: "me", kind: "text", body: "غداء lunch في المدرسة", created_at: "2026-12-21T10:00:00Z", attachments: [] }],
      estimated_total: 2, next_offset: null, facets: { all: 2, files: 0, media: 0, links: 0 },
      highlights: { "00000000-0000-4000-8000-0000000000e1": { body: [{ start: 7, len: 5 }], files: [] }, "00000000-0000-4000-8000-0000000000e2": { body: [{ start: 5, len: 5 }], files: [] } } } },
  },
  callHost: {
    auth_state: { result: { kind: "signed_in", me: { id: "00000000-0000-4000-8000-0000000000a1", display_name: "Ann Lee" } } },
    call_window_take: { result: { kind: "join", chat: { title: "Design team", photo: null, caller: null }, call: {
      id: "00000000-0000-4000-8000-0000000000e1", conversation_id: "00000000-0000-4000-8000-0000000000f1", video: false, group: true,
      status: "active", started_by: "00000000-0000-4000-8000-0000000000a1", max_participants: 8, joined_count: 1, participants: [] } } },
    call_join: { result: { url: "wss://media.test/rtc", token: "t", identity: "00000000-0000-4000-8000-0000000000a1:00000000-0000-4000-8000-00000000de01",
      keys: { epoch: 1, key_index: 1, keys: [] }, call: {
        id: "00000000-0000-4000-8000-0000000000e1", conversation_id: "00000000-0000-4000-8000-0000000000f1", video: false, group: true,
        status: "active", started_by: "00000000-0000-4000-8000-0000000000a1", max_participants: 8, joined_count: 1, participants: [] } } },
    chat_members_page: { result: { next_cursor: null, items: [["a1", "Ann Lee"], ["b2", "Bob Stone"], ["c3", "Cat Moss"]].map(([n, name]) =>
      ({ user: { id: `00000000-0000-4000-8000-0000000000${n}`, display_name: name }, role: n === "a1" ? "owner" : "member" })) } },
  },
  // the other person's code differs from the one held here: the held note offers to accept it
  heldNote: {
    auth_restore: { result: { kind: "signed_in", me: { id: "me", username: "noor", display_name: "Noor", locale: "en", privacy: {} } } },
    app_info: { result: { version: "0.5.0", platform: "linux" } },
    e2e_accept_key_change: { result: "3F9A0C1D77B2E4A8" },
  },
  spacesAdmin: {
    auth_restore: { result: { kind: "signed_in", me: { id: "me", username: "noor", display_name: "Noor", locale: "en", role: "admin", privacy: {} } } },
    app_info: { result: { version: "0.5.0", platform: "linux" } },
    space_create: { result: "00000000-0000-4000-8000-0000000000a1" },
    space_channels: { result: { items: [{ id: "00000000-0000-4000-8000-0000000000c1", title: "testing", member_count: 1, large: false, joined: false, last_message_at: null,
      channel: { space_id: "00000000-0000-4000-8000-0000000000a1", visibility: "public", is_default: false, posting_policy: "everyone", allow_thread_replies: false, topic: "Release checks", description: null, read_only: false, can_post: true }, photo: null }], next_cursor: null } },
  },
};
const TYPES = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".svg": "image/svg+xml", ".woff2": "font/woff2", ".woff": "font/woff" };
const serveFrom = (dist) => (req, res) => {
  if (serveFixture(req, res)) return;
  const url = new URL(req.url, "http://localhost");
  if (url.pathname === "/stub.js") {
    const s = scenarios[url.searchParams.get("s")] ?? {};
    res.writeHead(200, { "content-type": "text/javascript" });
    res.end(`${stub}\nwindow.__VY_SCRIPT__ = ${JSON.stringify(s)};`);
    return;
  }
  // The call window's fixture page, with the bridge stand-in first.
  if (url.pathname === "/call.html") {
    const html = fs.readFileSync(path.resolve(here, "../fixture/dist/call.html"), "utf8")
      .replace("<script type=\"module\"", `<script src="/stub.js?s=${encodeURIComponent(url.searchParams.get("s") ?? "")}"></script>\n    <script type="module"`);
    res.writeHead(200, { "content-type": "text/html" });
    res.end(html);
    return;
  }
  if (url.pathname === "/test.html") {
    const html = fs.readFileSync(path.join(dist, "index.html"), "utf8")
      .replace("<script type=\"module\"", `<script src="/stub.js?s=${encodeURIComponent(url.searchParams.get("s") ?? "")}"></script>\n    <script type="module"`);
    res.writeHead(200, { "content-type": "text/html" });
    res.end(html);
    return;
  }
  const file = path.join(dist, path.normalize(url.pathname));
  if (!file.startsWith(dist) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) { res.writeHead(404); res.end(); return; }
  res.writeHead(200, { "content-type": TYPES[path.extname(file)] ?? "application/octet-stream" });
  fs.createReadStream(file).pipe(res);
};
const server = http.createServer(serveFrom(dist));
await new Promise((r) => server.listen(0, "127.0.0.1", r));
const base = `http://127.0.0.1:${server.address().port}`;
const enterpriseServer = http.createServer(serveFrom(enterpriseDist));
await new Promise((r) => enterpriseServer.listen(0, "127.0.0.1", r));
const enterpriseBase = `http://127.0.0.1:${enterpriseServer.address().port}`;

// A port the kernel just gave out and took back: a port picked at random can be one
// that another program of a busy machine listens on, and the driver then exits at once.
const freePort = async () => {
  const probe = net.createServer();
  await new Promise((r) => probe.listen(0, "127.0.0.1", r));
  const { port: p } = probe.address();
  await new Promise((r) => probe.close(r));
  return p;
};
let port = 0, driver = null;
const wd = async (method, p, body) => {
  const r = await fetch(`http://127.0.0.1:${port}${p}`, { method, headers: { "content-type": "application/json" }, body: body ? JSON.stringify(body) : undefined });
  const j = await r.json();
  if (!r.ok) throw new Error(`${method} ${p}: ${JSON.stringify(j.value ?? j).slice(0, 300)}`);
  return j.value;
};
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

let passed = 0, failed = 0, session = null;
const run = async (page, script) => wd("POST", `/session/${session}/execute/sync`, { script, args: [] });
// The bound only ends a wait that would hang; a loaded machine stays well within it.
const until = async (what, script, ms = 60000) => {
  const end = Date.now() + ms;
  for (;;) {
    if (await run(null, script)) return;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
};
// A shortcut pressed before the shell has taken its keys goes nowhere, as it would for a
// user: it is pressed again until what it opens shows (what it opens stays open).
const pressUntil = (what, key, shows) =>
  until(what, `if (${shows}) return true; window.dispatchEvent(new KeyboardEvent('keydown', { ...${JSON.stringify(key)}, bubbles: true, cancelable: true })); return false;`);
const shot = async (name) => {
  // what moves stands still first: the fonts are in, the running transitions have ended
  await wd("POST", `/session/${session}/execute/async`, { args: [], script: `
    const done = arguments[arguments.length - 1];
    Promise.race([
      document.fonts.ready.then(() => Promise.all(document.getAnimations()
        .filter((a) => a.playState === "running" && a.effect && a.effect.getComputedTiming().endTime !== Infinity)
        .map((a) => a.finished.catch(() => {})))),
      new Promise((r) => setTimeout(r, 5000)),
    ]).then(() => done(true), () => done(false));` });
  const png = await wd("GET", `/session/${session}/screenshot`);
  fs.writeFileSync(path.join(artifacts, `webkit-${name}.png`), Buffer.from(png, "base64"));
};

// Types into the element matching the selector as the keyboard would.
const typeInto = async (css, text) => {
  const el = await wd("POST", `/session/${session}/element`, { using: "css selector", value: css });
  await wd("POST", `/session/${session}/element/${Object.values(el)[0]}/value`, { text });
};
const clickText = (selector, text) =>
  run(null, `const b = [...document.querySelectorAll(${JSON.stringify(selector)})].find(x => x.textContent.includes(${JSON.stringify(text)})); if (!b) return false; b.click(); return true;`);

// in the page: c(id, over), a chat-list entry
const chatRecord = `const s = { muted_until: null, sound: "default", mention_alerts: true, pinned_at: null, pinned_position: null, archived_at: null, marked_unread: false };
      const c = (id, over) => Object.assign({ id, kind: "group", encrypted: false, title: null, other_user: null, last_seq: 1, last_read_seq: 1, last_rev: 1, unread_count: 0, muted: false, settings: s, draft: null, scheduled_count: 0, last_message: null, last_message_at: null, member_count: 2, large: false, channel: null, photo: null, cleared_seq: 0, moderation: null, request: null }, over);`;

const cases = [
  ["spaces: a new space, its menu and joining one of its channels (enterprise)", async () => {
    await wd("POST", `/session/${session}/url`, { url: `${enterpriseBase}/test.html?s=spacesAdmin` });
    await until("the main shell", "return !!document.querySelector('.win') && window.__VY_CALLS__.some(c => c.command === 'chat_snapshot')");
    await run(null, `window.__vyTestEmit("vy://chat", { kind: "spaces", items: [] }); return true;`);
    await until("the spaces button", "return !!document.querySelector('.spaces-menu button')");
    await run(null, "document.querySelector('.spaces-menu button').click(); return true;");
    await until("the New space item", "return [...document.querySelectorAll('.menu-item')].some(b => b.textContent.includes('New space'))");
    await clickText(".menu-item", "New space");
    await until("the new-space dialog", "return !!document.querySelector('[role=dialog] input[maxlength=\"64\"]')");
    await typeInto("[role=dialog] input[maxlength=\"64\"]", "Launch");
    await run(null, "document.querySelector('[role=radio][aria-label=code]').click(); return true;");
    await shot("spaces-new-space");
    await clickText("[role=dialog] .btn-primary", "Create space");
    await until("space_create", "return window.__VY_CALLS__.some(c => c.command === 'space_create' && c.args.name === 'Launch' && c.args.icon === 'i:code')");
    await run(null, `window.__vyTestEmit("vy://chat", { kind: "spaces", items: [{ id: "00000000-0000-4000-8000-0000000000a1", name: "Launch", description: null, icon: "i:code", visibility: "open", is_company: false, member_count: 1, created_at: "2026-01-01T00:00:00Z", archived_at: null, my_role: "owner", channel_count: 1, managers: [], photo: null }] }); return true;`);
    await run(null, "document.querySelector('.spaces-menu button').click(); return true;");
    await until("the space's menu", "return [...document.querySelectorAll('.menu-item')].some(b => b.textContent.includes('Browse channels'))");
    await shot("spaces-menu");
    await clickText(".menu-item", "Browse channels");
    await until("the channel list", "return document.body.innerText.includes('Release checks')");
    await shot("spaces-browse-channels");
    await clickText(".browse-item", "testing");
    await until("the joined mark", "return [...document.querySelectorAll('.browse-item')].some(b => b.textContent.includes('Joined')) && window.__VY_CALLS__.some(c => c.command === 'channel_join')");
  }],
  ["search panel with highlighted results", async () => {
    await wd("POST", `/session/${session}/url`, { url: `${base}/test.html?s=searching` });
    await until("the main shell", "return !!document.querySelector('.win') && window.__VY_CALLS__.some(c => c.command === 'chat_snapshot')");
    await run(null, `window.__vyTestEmit("vy://chat", { kind: "conversations", items: [{ id: "b", kind: "group", encrypted: true, title: "Design team", other_user: null, last_seq: 4, last_read_seq: 4, last_rev: 1, unread_count: 0, muted: false, settings: { muted_until: null, sound: "default", mention_alerts: true, pinned_at: null, pinned_position: null, archived_at: null, marked_unread: false }, draft: null, scheduled_count: 0, last_message: null, last_message_at: null, member_count: 2, large: false, channel: null, photo: null, cleared_seq: 0, moderation: null, request: null }] }); return true;`);
    await pressUntil("the search panel", { key: "F", code: "KeyF", ctrlKey: true, shiftKey: true }, "document.querySelector('.search-panel .search-input')");
    await typeInto(".search-input", "lunch");
    await until("two highlighted rows", "return document.querySelectorAll('.search-row mark').length === 2 && window.__VY_CALLS__.some(c => c.command === 'chat_search')");
    await shot("search-panel");
  }],
  ["boot screen", async () => {
    await wd("POST", `/session/${session}/url`, { url: `${base}/test.html?s=booting` });
    await until("the boot card", "return !!document.querySelector('.boot-card[aria-busy]') && document.body.innerText.includes('Opening')");
    await until("the caption buttons", "return document.querySelectorAll('.caption button').length === 3 && document.documentElement.dataset.frame === 'win'");
    await shot("boot");
  }],
  ["main shell, chat list, palette and Arabic", async () => {
    await wd("POST", `/session/${session}/url`, { url: `${base}/test.html?s=signedIn` });
    await until("the main shell", "return !!document.querySelector('.win') && window.__VY_CALLS__.some(c => c.command === 'chat_snapshot')");
    await run(null, `
      ${chatRecord}
      window.__vyTestEmit("vy://chat", { kind: "conversations", items: [c("a", { kind: "saved" }), c("b", { title: "Design team", unread_count: 4 }), c("d", { kind: "dm", other_user: { id: "u", username: "sami", display_name: "سامي الحسن" } })] });
      return true;`);
    await until("three chat rows", "return document.querySelectorAll('.row').length === 3");
    await shot("shell");
    await pressUntil("the palette", { key: "k", code: "KeyK", ctrlKey: true }, "document.querySelector('.cm [role=combobox]')");
    await until("the palette's rows", "return document.querySelectorAll('.cm-row').length === 6");
    await shot("palette");
    await run(null, "[...document.querySelectorAll('.cm-row')].find(r => r.textContent.includes('Arabic')).click(); return true;");
    await until("right to left", "return document.documentElement.dir === 'rtl' && document.body.innerText.includes('المحادثات')");
    await shot("shell-ar");
  }],
  ["chat list: a row's menu opened by its key stays open while the list changes", async () => {
    await wd("POST", `/session/${session}/url`, { url: `${base}/test.html?s=signedIn` });
    await until("the main shell", "return !!document.querySelector('.win') && window.__VY_CALLS__.some(c => c.command === 'chat_snapshot')");
    await run(null, `
      ${chatRecord}
      const at = (min) => new Date(Date.now() + min * 60000).toISOString();
      const G = "00000000-0000-4000-8000-0000000000f1";
      const base = [c(G, { title: "Launch", unread_count: 1, last_seq: 2, last_message_at: at(-5) }), c("00000000-0000-4000-8000-0000000000f2", { title: "Design team", last_message_at: at(-10) })];
      const busy = Array.from({ length: 80 }, (_, i) => c("00000000-0000-4000-8000-1000000000" + String(i).padStart(2, "0"), { title: "Busy " + i, last_message_at: at(-1) }));
      const folders = (ids) => ({ kind: "folders", list: { version: ids.length + 1, folders: [{ id: "00000000-0000-4000-8000-00000000f001", position: 0, pinned_chat_ids: [], name: "Projects", icon: "briefcase", include_types: [], include_spaces: [], include_chat_ids: ids, exclude_chat_ids: [], exclude_muted: false, exclude_read: false, exclude_archived: true }] } });
      window.__updates = [
        { kind: "conversation", item: { ...base[1], unread_count: 1, last_seq: 2, last_message_at: at(0) } },
        { kind: "conversation", item: { ...base[0], unread_count: 2, last_seq: 3, last_message_at: at(1) } },
        folders([G]),
        { kind: "typing", conversation_id: G, user_id: "00000000-0000-4000-8000-0000000000e1", action: "typing" },
        { kind: "conversations", items: [...base, ...busy] },
        { kind: "conversation", item: { ...base[0], last_message_at: at(2) } },
      ];
      window.__vyTestEmit("vy://chat", { kind: "conversations", items: base });
      window.__vyTestEmit("vy://chat", folders([]));
      return true;`);
    await until("the Launch row", "return [...document.querySelectorAll('.rows .row')].some(r => r.textContent.includes('Launch'))");
    // the key asks for the menu at once; the menu itself may come with the later screens
    await run(null, `const r = [...document.querySelectorAll('.rows .row')].find(b => b.textContent.includes('Launch'));
      r.focus(); r.dispatchEvent(new KeyboardEvent('keydown', { key: 'ContextMenu', bubbles: true, cancelable: true })); return true;`);
    await until("the row menu", "return !!document.querySelector('[role=menu][aria-label=\"Chat actions\"]')");
    await until("its Pin item", "return [...document.querySelectorAll('[role=menuitem]')].some(m => m.textContent === 'Pin')");
    await run(null, "document.querySelector('[role=menu]').dataset.marked = '1'; return true;");
    const items = "[...document.querySelectorAll('[role=menu] [role=menuitem]')].map(m => m.textContent).join('|')";
    const before = await run(null, `return ${items};`);
    for (let i = 0; i < 6; i++) {
      await run(null, `window.__vyTestEmit("vy://chat", window.__updates[${i}]); return true;`);
      await wd("POST", `/session/${session}/execute/async`, { args: [], script: "const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));" });
      const now = await run(null, `const m = document.querySelector('[role=menu][aria-label="Chat actions"]');
        return m ? m.dataset.marked + ' ' + m.contains(document.activeElement) + ' ' + ${items} : 'closed';`);
      if (now !== `1 true ${before}`) throw new Error(`after update ${i + 1} the menu is ${now}, was ${before}`);
    }
    await shot("row-menu-over-updates");
    await clickText("[role=menuitem]", "Pin");
    await until("chat_set_pins for Launch", "return window.__VY_CALLS__.some(c => c.command === 'chat_set_pins' && c.args.chatIds.join() === '00000000-0000-4000-8000-0000000000f1')");
  }],
  ["open chat: timeline, divider, pinned bar and a send from the composer", async () => {
    await wd("POST", `/session/${session}/url`, { url: `${base}/test.html?s=signedIn` });
    await until("the main shell", "return !!document.querySelector('.win') && window.__VY_CALLS__.some(c => c.command === 'chat_snapshot')");
    await run(null, `
      const s = { muted_until: null, sound: "default", mention_alerts: true, pinned_at: null, pinned_position: null, archived_at: null, marked_unread: false };
      const c = (id, over) => Object.assign({ id, kind: "group", encrypted: false, title: null, other_user: null, last_seq: 4, last_read_seq: 2, last_rev: 1, unread_count: 0, muted: false, settings: s, draft: null, scheduled_count: 0, last_message: null, last_message_at: null, member_count: 2, large: false, channel: null, photo: null, cleared_seq: 0, moderation: null, request: null }, over);
      window.__vyTestEmit("vy://chat", { kind: "conversations", items: [c("00000000-0000-4000-8000-0000000000f1", { title: "Design team", unread_count: 2 }), c("00000000-0000-4000-8000-0000000000f2", { kind: "dm", other_user: { id: "00000000-0000-4000-8000-0000000000e1", username: "sami", display_name: "سامي الحسن" } })] });
      return true;`);
    await until("the chat rows", "return document.querySelectorAll('.row').length >= 2");
    await clickText(".row", "Design team");
    await run(null, `
      const at = (min) => new Date(Date.now() - min * 60000).toISOString();
      const G = "00000000-0000-4000-8000-0000000000f1", U = "00000000-0000-4000-8000-0000000000e2";
      const m = (seq, sender, body, min) => ({ id: "00000000-0000-4000-8000-00000000010" + seq, conversation_id: G, seq, rev: 1, sender_id: sender, client_msg_id: "00000000-0000-4000-8000-00000000020" + seq, kind: "text", body, reply_to_id: null, reply_to: null, reply_quote: null, forwarded_from: null, silent: false, reactions: seq === 2 ? [{ emoji: "👍", count: 1, user_ids: [U] }] : [], pinned_at: null, pinned_by: null, mentions: [], edited_at: null, deleted_at: null, deleted_by: null, created_at: at(min), editable_until: null, attachment: null, attachments: [], links: [], link_preview: null, thread_root_id: null, also_in_chat: false, thread: null, sticker: null });
      const list = [m(1, U, "Morning! Are the mock-ups ready?", 30), m(2, "00000000-0000-4000-8000-0000000000e3", "Almost, one more pass.", 28), m(3, U, "Great 🎉", 5), m(4, U, "Send them over when you can", 4)];
      window.__vyTestEmit("vy://chat", { kind: "messages", conversation_id: G, messages: list, reset: true, has_more_before: false, has_more_after: false });
      window.__vyTestEmit("vy://chat", { kind: "pins", conversation_id: G, items: [list[0]] });
      return true;`);
    await until("the divider and the pinned bar", "return !!document.querySelector('.tl-divider') && !!document.querySelector('.pinbar')");
    await typeInto("textarea.cin", "On their way :ta");
    await until("the shortcode offers", "return document.querySelectorAll('.cmp-offers li').length > 0");
    await typeInto("textarea.cin", "da:");
    await until("the shortcode's emoji", "return document.querySelector('textarea.cin').value.startsWith('On their way 🎉')");
    await run(null, "document.querySelector('textarea.cin').dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true })); return true;");
    await until("chat_send", "return window.__VY_CALLS__.some(c => c.command === 'chat_send' && c.args.body.startsWith('On their way'))");
    await shot("chat-open");
  }],
  ["open chat at its first unread, 300 unread past the newest page", async () => {
    await wd("POST", `/session/${session}/url`, { url: `${base}/test.html?s=firstUnread` });
    await until("the main shell", "return !!document.querySelector('.win') && window.__VY_CALLS__.some(c => c.command === 'chat_snapshot')");
    await run(null, `
      const s = { muted_until: null, sound: "default", mention_alerts: true, pinned_at: null, pinned_position: null, archived_at: null, marked_unread: false };
      window.__vyTestEmit("vy://chat", { kind: "conversations", items: [{ id: "00000000-0000-4000-8000-0000000000f1", kind: "group", encrypted: false, title: "Design team", other_user: null, last_seq: 400, last_read_seq: 100, last_rev: 1, unread_count: 300, muted: false, settings: s, draft: null, scheduled_count: 0, last_message: null, last_message_at: null, member_count: 2, large: false, channel: null, photo: null, cleared_seq: 0, moderation: null, request: null }] });
      const G = "00000000-0000-4000-8000-0000000000f1";
      window.__page = (lo, hi, after) => {
        const list = [];
        for (let seq = lo; seq <= hi; seq++) list.push({ id: "00000000-0000-4000-8000-" + String(seq).padStart(12, "0"), conversation_id: G, seq, rev: 1, sender_id: "00000000-0000-4000-8000-0000000000e" + (seq % 3), client_msg_id: "00000000-0000-4000-9000-" + String(seq).padStart(12, "0"), kind: "text", body: "Plan step " + seq, reply_to_id: null, reply_to: null, reply_quote: null, forwarded_from: null, silent: false, reactions: [], pinned_at: null, pinned_by: null, mentions: [], edited_at: null, deleted_at: null, deleted_by: null, created_at: new Date(Date.now() - (500 - seq) * 60000).toISOString(), editable_until: null, attachment: null, attachments: [], links: [], link_preview: null, thread_root_id: null, also_in_chat: false, thread: null, sticker: null });
        window.__vyTestEmit("vy://chat", { kind: "messages", conversation_id: G, messages: list, reset: true, has_more_before: true, has_more_after: after });
      };
      return true;`);
    await until("the chat row", "return document.querySelectorAll('.row').length >= 1");
    await clickText(".row", "Design team");
    await run(null, "window.__page(351, 400, false); return true;");
    await until("the jump to the first unread, nothing older asked", "return window.__VY_CALLS__.some(c => c.command === 'chat_jump_to' && c.args.seq === 101) && !window.__VY_CALLS__.some(c => c.command === 'chat_load_older')");
    await run(null, "window.__page(76, 125, true); return true;");
    await until("the divider 72 px below the top", `const el = document.querySelector(".msgs"), d = document.querySelector(".tl-divider");
      return !!d && Math.abs(d.getBoundingClientRect().top - el.getBoundingClientRect().top - 72) <= 2;`);
    await shot("chat-first-unread");
  }],
  ["a held note opening under a direct chat at its newest message leaves the newest above it", async () => {
    await wd("POST", `/session/${session}/url`, { url: `${base}/test.html?s=heldNote` });
    await until("the main shell", "return !!document.querySelector('.win') && window.__VY_CALLS__.some(c => c.command === 'chat_snapshot')");
    await run(null, `
      const s = { muted_until: null, sound: "default", mention_alerts: true, pinned_at: null, pinned_position: null, archived_at: null, marked_unread: false };
      window.__vyTestEmit("vy://chat", { kind: "conversations", items: [{ id: "00000000-0000-4000-8000-0000000000f2", kind: "dm", encrypted: false, title: null, other_user: { id: "00000000-0000-4000-8000-0000000000e1", username: "sami", display_name: "Sami Haddad" }, last_seq: 15, last_read_seq: 15, last_rev: 1, unread_count: 0, muted: false, settings: s, draft: null, scheduled_count: 0, last_message: null, last_message_at: null, member_count: 2, large: false, channel: null, photo: null, cleared_seq: 0, moderation: null, request: null }] });
      return true;`);
    await until("the chat row", "return document.querySelectorAll('.row').length >= 1");
    await clickText(".row", "Sami Haddad");
    await run(null, `
      const D = "00000000-0000-4000-8000-0000000000f2", U = "00000000-0000-4000-8000-0000000000e1";
      const list = [];
      for (let seq = 1; seq <= 15; seq++) list.push({ id: "00000000-0000-4000-8000-" + String(seq).padStart(12, "0"), conversation_id: D, seq, rev: 1, sender_id: seq % 2 ? U : "me", client_msg_id: "00000000-0000-4000-9000-" + String(seq).padStart(12, "0"), kind: seq === 15 ? "encrypted" : "text", body: seq === 15 ? null : "Plan step " + seq, reply_to_id: null, reply_to: null, reply_quote: null, forwarded_from: null, silent: false, reactions: [], pinned_at: null, pinned_by: null, mentions: [], edited_at: null, deleted_at: null, deleted_by: null, created_at: new Date(Date.now() - (40 - seq) * 60000).toISOString(), editable_until: null, attachment: null, attachments: [], links: [], link_preview: null, thread_root_id: null, also_in_chat: false, thread: null, sticker: null });
      window.__vyTestEmit("vy://chat", { kind: "messages", conversation_id: D, messages: list, reset: true, has_more_before: false, has_more_after: false });
      return true;`);
    await until("the newest messages, the list placed", "return document.body.innerText.includes('Plan step 14') && !document.querySelector('section.chat .msgs[aria-busy]') && !document.querySelector('section.chat[data-ghost]')");
    // a scroll to the newest message that the list takes in only after the note opened
    await run(null, `
      const list = document.querySelector("section.chat .msgs");
      const end = list.scrollHeight - list.clientHeight;
      list.scrollTop = 0;
      const mo = new MutationObserver(() => {
        if (!document.querySelector("section.chat [data-testid=held-note]")) return;
        mo.disconnect();
        list.scrollTop = end;
      });
      mo.observe(document.body, { subtree: true, childList: true });
      window.__vyTestEmit("vy://chat", { kind: "encryption_held", conversation_id: "00000000-0000-4000-8000-0000000000f2", code: "e2e.key_changed" });
      return true;`);
    await until("the note with its Accept and the newest message's reason", "return !!document.querySelector('[data-testid=held-note] button') && !!document.querySelector('[data-testid=unreadable-why]')");
    await until("the newest message above the note", `const note = document.querySelector("section.chat [data-testid=held-note]");
      const rows = [...document.querySelectorAll("section.chat .msgs .tl-row")];
      const newest = rows.reduce((a, b) => (Number(b.dataset.index) > Number(a ? a.dataset.index : -1) ? b : a), null);
      const bubble = newest && newest.querySelector(".bubble");
      return !!note && !!bubble && bubble.getBoundingClientRect().bottom <= note.getBoundingClientRect().top + 1;`);
    await shot("chat-held-note");
  }],
  ["a held note opening under a direct chat just scrolled up, before the list has taken the scroll in, leaves the messages in view where they were", async () => {
    await wd("POST", `/session/${session}/url`, { url: `${base}/test.html?s=heldNote` });
    await until("the main shell", "return !!document.querySelector('.win') && window.__VY_CALLS__.some(c => c.command === 'chat_snapshot')");
    await run(null, `
      const s = { muted_until: null, sound: "default", mention_alerts: true, pinned_at: null, pinned_position: null, archived_at: null, marked_unread: false };
      window.__vyTestEmit("vy://chat", { kind: "conversations", items: [{ id: "00000000-0000-4000-8000-0000000000f3", kind: "dm", encrypted: false, title: null, other_user: { id: "00000000-0000-4000-8000-0000000000e3", username: "rana", display_name: "Rana Aziz" }, last_seq: 15, last_read_seq: 15, last_rev: 1, unread_count: 0, muted: false, settings: s, draft: null, scheduled_count: 0, last_message: null, last_message_at: null, member_count: 2, large: false, channel: null, photo: null, cleared_seq: 0, moderation: null, request: null }] });
      return true;`);
    await until("the chat row", "return document.querySelectorAll('.row').length >= 1");
    await clickText(".row", "Rana Aziz");
    await run(null, `
      const D = "00000000-0000-4000-8000-0000000000f3", U = "00000000-0000-4000-8000-0000000000e3";
      const list = [];
      for (let seq = 1; seq <= 15; seq++) list.push({ id: "00000000-0000-4000-8000-" + String(seq).padStart(12, "0"), conversation_id: D, seq, rev: 1, sender_id: seq % 2 ? U : "me", client_msg_id: "00000000-0000-4000-9000-" + String(seq).padStart(12, "0"), kind: seq === 15 ? "encrypted" : "text", body: seq === 15 ? null : "Plan step " + seq, reply_to_id: null, reply_to: null, reply_quote: null, forwarded_from: null, silent: false, reactions: [], pinned_at: null, pinned_by: null, mentions: [], edited_at: null, deleted_at: null, deleted_by: null, created_at: new Date(Date.now() - (40 - seq) * 60000).toISOString(), editable_until: null, attachment: null, attachments: [], links: [], link_preview: null, thread_root_id: null, also_in_chat: false, thread: null, sticker: null });
      window.__vyTestEmit("vy://chat", { kind: "messages", conversation_id: D, messages: list, reset: true, has_more_before: false, has_more_after: false });
      return true;`);
    await until("the newest messages, the list placed", "return document.body.innerText.includes('Plan step 14') && !document.querySelector('section.chat .msgs[aria-busy]') && !document.querySelector('section.chat[data-ghost]')");
    // scrolled up, and the note opens before the scroll's event (it comes with the next frame)
    const shown = await run(null, `
      const list = document.querySelector("section.chat .msgs");
      const order = (window.__vyOrder = []);
      list.addEventListener("scroll", () => order.push("scroll"), { once: true });
      new MutationObserver((_, mo) => {
        if (!document.querySelector("section.chat [data-testid=held-note]")) return;
        mo.disconnect();
        order.push("note");
      }).observe(document.body, { subtree: true, childList: true });
      list.scrollTop = 120;
      const top = list.getBoundingClientRect().top;
      const bubble = [...list.querySelectorAll(".bubble")].find((b) => b.getBoundingClientRect().top > top + 20);
      window.__vyListWas = list.clientHeight;
      // reports after the timeline's own observer, in the same layout
      new ResizeObserver(() => { window.__vyListSeen = list.clientHeight; }).observe(list);
      window.__vyTestEmit("vy://chat", { kind: "encryption_held", conversation_id: "00000000-0000-4000-8000-0000000000f3", code: "e2e.key_changed" });
      return bubble ? { text: bubble.textContent, top: bubble.getBoundingClientRect().top } : null;`);
    if (!shown) throw new Error("no bubble in view at the place scrolled to");
    await until("the note with its Accept and the newest message's reason", "return !!document.querySelector('[data-testid=held-note] button') && !!document.querySelector('[data-testid=unreadable-why]')");
    await until("the note at its full height, as the timeline's observer has seen it", `const list = document.querySelector("section.chat .msgs");
      return window.__vyListSeen === list.clientHeight && list.clientHeight < window.__vyListWas && window.__vyOrder.includes("scroll");`);
    const order = await run(null, "return window.__vyOrder.join(' ')");
    if (order !== "note scroll") throw new Error(`the note and the scroll's event came as: ${order}`);
    const now = await run(null, `const b = [...document.querySelectorAll("section.chat .bubble")].find((x) => x.textContent === ${JSON.stringify(shown.text)});
      return b ? b.getBoundingClientRect().top : null;`);
    if (now === null || Math.abs(now - shown.top) > 1) throw new Error(`the bubble in view moved from ${shown.top} to ${now}`);
  }],
  ["call window: a group call's tiles and the host menu", async () => {
    await wd("POST", `/session/${session}/url`, { url: `${base}/call.html?s=callHost&lang=en` });
    await wd("POST", `/session/${session}/window/rect`, { width: 880, height: 560 }).catch(() => undefined);
    await until("the group call screen", "return !!document.querySelector('.call-group') && !!window.__vyRoom");
    await run(null, `["b2", "c3"].forEach((n, i) => window.__vyRoom.join("00000000-0000-4000-8000-0000000000" + n + ":00000000-0000-4000-8000-00000000de0" + (i + 2), { muted: i === 1 }));
      window.__vyRoom.speakers(["00000000-0000-4000-8000-0000000000b2:00000000-0000-4000-8000-00000000de02"]); return true;`);
    await until("three tiles, Bob speaking", "return document.querySelectorAll('.call-tile').length === 3 && !!document.querySelector('.call-tile[data-speaking]') && document.body.innerText.includes('Cat Moss')");
    await shot("call-group");
    await run(null, "const b = document.querySelectorAll('.call-tile-menu')[0]; b.focus(); b.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true })); return true;");
    await until("the host menu", "return [...document.querySelectorAll('[role=menuitem]')].map(m => m.textContent).join('|') === 'Mute|Remove from call'");
    await shot("call-host-menu");
    const media = await run(null, "return JSON.stringify({ RTCPeerConnection: typeof RTCPeerConnection, getUserMedia: !!navigator.mediaDevices?.getUserMedia, getDisplayMedia: !!navigator.mediaDevices?.getDisplayMedia, setSinkId: 'setSinkId' in HTMLMediaElement.prototype })");
    console.log(`webkit: call media: ${media}`);
    await wd("POST", `/session/${session}/window/rect`, { width: 1200, height: 760 }).catch(() => undefined);
  }],
  ["message timeline in English and Arabic", async () => {
    // The waveform is computed once the voice player has been on screen.
    const ready = async () => {
      await until("the bubbles", "return document.querySelectorAll('.bubble').length > 10");
      // A sticker loads once it is near the screen.
      await run(null, "document.querySelector('.stk').scrollIntoView(); return true;");
      await until("highlighted code and the sticker", "return !!document.querySelector('.rt-panel .hljs') && !!document.querySelector('.stk[data-ready] .stk-media svg')");
      await run(null, "document.querySelector('.vp').scrollIntoView(); return true;");
      await until("the waveform", "const h = [...document.querySelectorAll('.wv > span')].map(r => r.style.height); return h.length === 40 && new Set(h).size > 3");
      await run(null, "document.querySelector('.fixture-timeline').scrollTop = 0; return true;");
    };
    const end = () => run(null, "const t = document.querySelector('.fixture-timeline'); t.scrollTop = t.scrollHeight; return true;");
    await wd("POST", `/session/${session}/url`, { url: `${base}/fixture/?lang=en` });
    await ready();
    await shot("messages-en");
    await end();
    await shot("messages-en-end");
    await wd("POST", `/session/${session}/url`, { url: `${base}/fixture/?lang=ar` });
    await ready();
    await until("right to left", "return document.documentElement.dir === 'rtl' && document.body.innerText.includes('حُذفت هذه الرسالة.')");
    await shot("messages-ar");
    await end();
    await shot("messages-ar-end");
    const media = await run(null, "return JSON.stringify({ recorder: typeof MediaRecorder, mic: !!(navigator.mediaDevices && navigator.mediaDevices.getUserMedia), types: typeof MediaRecorder === 'undefined' ? [] : ['audio/mp4', 'audio/webm;codecs=opus', 'audio/ogg;codecs=opus'].filter(t => MediaRecorder.isTypeSupported(t)), own: (() => { try { return new MediaRecorder(new AudioContext().createMediaStreamDestination().stream).mimeType || '(none)'; } catch (e) { return String(e); } })() })");
    // What the engine records when left to choose: a short tone through its recorder.
    const sample = await wd("POST", `/session/${session}/execute/async`, { args: [], script: `
      const done = arguments[arguments.length - 1];
      try {
        const ctx = new AudioContext(); const osc = ctx.createOscillator(); const dest = ctx.createMediaStreamDestination();
        osc.connect(dest); osc.start();
        const rec = new MediaRecorder(dest.stream); const parts = [];
        rec.ondataavailable = (e) => { if (e.data.size) parts.push(e.data); };
        rec.onstop = () => done(rec.mimeType + " " + parts.reduce((n, p) => n + p.size, 0) + " bytes");
        rec.onerror = (e) => done("error " + e.error);
        rec.start(); setTimeout(() => rec.stop(), 600);
      } catch (e) { done(String(e)); }` }).catch((e) => String(e));
    console.log(`webkit: voice recording: ${media}; recorder's own format: ${sample}`);
  }],
];

try {
  // The port can still be taken between the probe and the driver's bind: a driver that
  // exits is started again on another one.
  for (let tries = 1; ; tries++) {
    port = await freePort();
    driver = spawn(driverBin, [`--port=${port}`, "--host=127.0.0.1"], { stdio: ["ignore", "ignore", "pipe"] });
    let said = "";
    driver.stderr.on("data", (d) => { said = (said + d).slice(-2000); });
    const exited = new Promise((r) => driver.once("exit", (code, signal) => r(signal ?? `exit code ${code}`)));
    let ended = null;
    exited.then((how) => { ended = how; });
    for (const end = Date.now() + 120000; ended === null;) {
      try { await wd("GET", "/status"); break; } catch {
        if (Date.now() > end) throw new Error(`WebKitWebDriver did not answer on port ${port}: ${said.trim()}`);
        await Promise.race([sleep(100), exited]);
      }
    }
    if (ended === null) break;
    if (tries === 5) throw new Error(`WebKitWebDriver did not start (${ended}): ${said.trim()}`);
  }
  session = (await wd("POST", "/session", {
    capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary: browser, args: ["--automation"] } } },
  })).sessionId;
  await wd("POST", `/session/${session}/window/rect`, { width: 1200, height: 760 }).catch(() => undefined);
  for (const [name, fn] of cases.filter(([name]) => !process.env.VY_WEBKIT_ONLY || name.includes(process.env.VY_WEBKIT_ONLY))) {
    try {
      await fn();
      passed++;
      console.log(`ok  webkit: ${name}`);
    } catch (e) {
      failed++;
      console.log(`FAIL webkit: ${name}\n  ${e}`);
      await shot(`failed-${name.replace(/\W+/g, "-")}`).catch(() => {});
    }
  }
} catch (e) {
  failed++;
  console.log(`FAIL webkit: ${e}`);
} finally {
  if (session) await wd("DELETE", `/session/${session}`).catch(() => {});
  driver?.kill();
  server.close();
  enterpriseServer.close();
}
console.log(`webkit: ${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
