// The chat list's pinned rows dragged into a new order, the info panel, the recording
// signal and a read mark that fails, against a scripted bridge.
import assert from "node:assert/strict";
import fs from "node:fs";
import { ME, settings } from "./cases.mjs";

const DICT = {
  en: JSON.parse(fs.readFileSync(new URL("../../src/i18n/en.json", import.meta.url), "utf8")),
  ar: JSON.parse(fs.readFileSync(new URL("../../src/i18n/ar.json", import.meta.url), "utf8")),
};

const ANA = "00000000-0000-4000-8000-0000000000a1";
const BO = "00000000-0000-4000-8000-0000000000b2";
const id = (n) => `01890000-0000-7000-8000-0000000000${String(n).padStart(2, "0")}`;
const now = Date.now();
const iso = (minAgo) => new Date(now - minAgo * 60000).toISOString();
function chat(n, over) {
  return {
    id: id(n), kind: "group", encrypted: false, title: null, other_user: null, last_seq: 3, last_read_seq: 3, last_rev: 1,
    unread_count: 0, muted: false, settings, draft: null, scheduled_count: 0, last_message: null, last_message_at: iso(n * 10),
    member_count: 3, large: false, channel: null, photo: null, cleared_seq: 0, moderation: null, request: null, ...over,
  };
}
const pinned = (pos) => ({ ...settings, pinned_position: pos });
function msg(chatId, seq, sender, body, minAgo) {
  return {
    id: `10000000-0000-4000-8000-0000000000${String(seq).padStart(2, "0")}`, conversation_id: chatId, seq, rev: 1, sender_id: sender,
    client_msg_id: `20000000-0000-4000-8000-0000000000${String(seq).padStart(2, "0")}`, kind: "text", body, reply_to_id: null, reply_to: null,
    reply_quote: null, forwarded_from: null, silent: false, reactions: [], pinned_at: null, pinned_by: null, mentions: [], edited_at: null,
    deleted_at: null, deleted_by: null, created_at: iso(minAgo), editable_until: null, attachment: null, attachments: [], links: [],
    link_preview: null, thread_root_id: null, also_in_chat: false, thread: null, sticker: null,
  };
}
const names = (lang) => ({
  design: lang === "ar" ? "فريق التصميم" : "Design team", ops: lang === "ar" ? "العمليات" : "Ops", release: lang === "ar" ? "الإصدار" : "Release",
  ana: lang === "ar" ? "آنا كوفاتش" : "Ana Kovač",
});
const CHATS = (lang) => [
  chat(1, { title: names(lang).design, settings: pinned(0) }),
  chat(2, { title: names(lang).ops, settings: pinned(1) }),
  chat(3, { title: names(lang).release, settings: pinned(2) }),
  chat(4, { kind: "dm", other_user: { id: ANA, username: "ana.k", display_name: names(lang).ana, photo: null }, unread_count: 2, last_seq: 5, last_read_seq: 3 }),
];
const details = (chatId, lang) => ({
  id: chatId, kind: "group", encrypted: false, title: names(lang).design, created_by: ME.id, last_seq: 3, last_rev: 1, created_at: iso(9999),
  members: [
    { user: { id: ME.id, username: "noor", display_name: "Noor Saleh" }, role: "owner", admin: false, last_read_seq: 3, restricted_until: null },
    { user: { id: ANA, username: "ana.k", display_name: names(lang).ana }, role: "member", admin: true, last_read_seq: 3, restricted_until: null },
    { user: { id: BO, username: "bo", display_name: "Bo Lind" }, role: "member", admin: false, last_read_seq: 3, restricted_until: null },
  ],
  member_count: 3, large: false, channel: null, photo: null, cleared_seq: 0, moderation: null, request: null,
});
const signedIn = (lang) => ({
  auth_restore: { result: { kind: "signed_in", me: { ...ME, locale: lang } } }, app_info: { result: { version: "0.5.0", platform: "linux" } },
  e2e_required: { result: false }, e2e_status: { result: "ready" },
});
const calls = (page, name) => page.evaluate((n) => window.__VY_CALLS__.filter((c) => c.command === n).map((c) => c.args), name);
const init = (lang) => (lang === "ar" ? () => localStorage.setItem("vy.lang", "ar") : undefined);

async function showList(page, lang, items = CHATS(lang)) {
  await page.locator(".win").waitFor();
  await page.evaluate((items) => window.__vyTestEmit("vy://chat", { kind: "conversations", items }), items);
  await page.evaluate(() => window.__vyTestEmit("vy://chat", { kind: "connection", status: "online" }));
  await page.locator(".rows .row").first().waitFor();
}
async function openChat(page, name, chatId, messages = []) {
  await page.locator(".row", { hasText: name }).click();
  await page.evaluate(({ chatId, messages }) => window.__vyTestEmit("vy://chat", {
    kind: "messages", conversation_id: chatId, messages, reset: true, has_more_before: false, has_more_after: false,
  }), { chatId, messages });
  await page.locator("section.chat:not([data-ghost]) textarea.cin").waitFor();
}

// A pinned row dragged from the third place to the first: the new order goes with
// chat_set_pins, and the release opens no chat.
const pinDragCase = (lang) => ({
  name: `the chat list: pinned chats are dragged into a new order (${lang})`,
  script: signedIn(lang),
  init: init(lang),
  async run(page, { shot }) {
    const n = names(lang);
    await showList(page, lang);
    const row = (name) => page.locator(".rows li[data-pin]", { hasText: name });
    assert.equal(await page.locator(".rows li[data-pin]").count(), 3);
    const from = await row(n.release).boundingBox();
    const to = await row(n.design).boundingBox();
    await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2);
    await page.mouse.down();
    // past the 5 px threshold, then to the first row's place
    await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2 - 10, { steps: 2 });
    await page.mouse.move(from.x + from.width / 2, to.y + 4, { steps: 8 });
    await page.waitForFunction(() => (document.querySelector(".rows li[data-pin]:nth-child(3)")?.style.transform ?? "").includes("scale"));
    await shot(`chat-list-pin-drag-${lang}`);
    await page.mouse.up();
    await page.waitForFunction(() => window.__VY_CALLS__.some((c) => c.command === "chat_set_pins"));
    assert.deepEqual((await calls(page, "chat_set_pins"))[0], { folderId: null, chatIds: [id(3), id(1), id(2)] });
    assert.equal((await calls(page, "chat_open")).length, 0, "the release is not a click on the row");
    // a short press is still a click that opens the chat
    await row(n.ops).click();
    await page.waitForFunction(() => window.__VY_CALLS__.some((c) => c.command === "chat_open"));
    assert.equal((await calls(page, "chat_set_pins")).length, 1);
  },
});

// The info panel of a group and of a direct chat: Close, the head's photo and status,
// member rows, the notes; the header button names group info for a group.
const infoCase = (lang) => ({
  name: `the info panel: Close, head, status, members, notes (${lang})`,
  script: signedIn(lang),
  init: init(lang),
  async run(page, { shot }) {
    const d = DICT[lang];
    const n = names(lang);
    await showList(page, lang);
    await openChat(page, n.design, id(1));
    await page.evaluate((det) => window.__vyTestEmit("vy://chat", { kind: "details", conversation: det }), details(id(1), lang));
    const head = page.locator("section.chat:not([data-ghost]) .chat-head");
    await head.getByRole("button", { name: d["info.groupTitle"], exact: true }).click();
    const panel = page.getByTestId("info-panel");
    await panel.getByRole("heading", { name: d["info.groupTitle"] }).waitFor();
    await panel.locator(".info-head .av-lg").waitFor();
    assert.equal(await panel.locator("[data-testid=member-row] .av").count(), 3);
    const note = panel.locator(".info-note", { hasText: d["info.mentionNote"] });
    const size = await note.evaluate((el) => parseFloat(getComputedStyle(el).fontSize));
    const label = await panel.locator(".rule-row span").first().evaluate((el) => parseFloat(getComputedStyle(el).fontSize));
    assert.ok(size < label, `the note (${size}px) is smaller than the labels (${label}px)`);
    assert.equal(await panel.getByTestId("info-e2e").count(), 0, "no promise of encryption in a plain group");
    await shot(`info-panel-group-${lang}`);
    await panel.getByRole("button", { name: d["common.close"], exact: true }).click();
    await panel.waitFor({ state: "detached" });
    // a direct chat: its status under the name, and no promise where direct chats stay plain
    await openChat(page, n.ana, id(4));
    await page.evaluate((u) => window.__vyTestEmit("vy://chat", { kind: "presence", user_id: u, online: true, last_seen_at: null, last_seen: null }), ANA);
    await page.locator("section.chat:not([data-ghost]) .chat-head").getByRole("button", { name: d["info.title"], exact: true }).click();
    await page.getByTestId("info-status").getByText(d["chat.online"]).waitFor();
    assert.equal(await page.getByTestId("info-e2e").count(), 0);
    await shot(`info-panel-direct-${lang}`);
  },
});

// While a voice note is recorded the chat hears "recording_voice" at once and again
// every 4 s, and "cancel" when the recording is cancelled. The microphone is a tone.
const recordingCase = {
  name: "the composer signals a voice note being recorded, and its end",
  script: { ...signedIn("en"), files_limits: { result: { max_voice_ms: 900000, voice_types: ["audio/webm", "audio/ogg"] } } },
  init: () => {
    navigator.mediaDevices.getUserMedia = async () => {
      const ctx = new AudioContext();
      const tone = ctx.createOscillator();
      const out = ctx.createMediaStreamDestination();
      tone.connect(out);
      tone.start();
      return out.stream;
    };
  },
  async run(page, { shot }) {
    const d = DICT.en;
    await showList(page, "en");
    await openChat(page, names("en").ana, id(4));
    const signals = () => calls(page, "chat_typing").then((l) => l.map((c) => c.action));
    await page.locator("section.chat:not([data-ghost])").getByRole("button", { name: d["composer.recordVoice"] }).click();
    await page.getByRole("button", { name: d["composer.cancelRecording"] }).waitFor();
    await page.waitForFunction(() => window.__VY_CALLS__.filter((c) => c.command === "chat_typing" && c.args.action === "recording_voice").length >= 2, null, { timeout: 15000 });
    await shot("composer-recording-signal");
    await page.getByRole("button", { name: d["composer.cancelRecording"] }).click();
    await page.waitForFunction(() => window.__VY_CALLS__.some((c) => c.command === "chat_typing" && c.args.action === "cancel"));
    const all = await signals();
    assert.deepEqual(all.slice(-1), ["cancel"]);
    assert.ok(all.slice(0, -1).every((a) => a === "recording_voice"), all.join(","));
    assert.deepEqual((await calls(page, "chat_typing")).map((c) => c.conversationId).filter((x) => x !== id(4)), []);
  },
};

// A read mark that fails: the row keeps the count the core keeps.
const readFailCase = {
  name: "a failed read mark leaves the chat unread in the list",
  script: { ...signedIn("en"), chat_mark_read: { reject: { code: "network.offline", request_id: null } } },
  async run(page) {
    const ana = names("en").ana;
    await showList(page, "en");
    await openChat(page, ana, id(4), [msg(id(4), 4, ANA, "Are you there?", 3), msg(id(4), 5, ANA, "Hello?", 2)]);
    await page.waitForFunction(() => window.__VY_CALLS__.some((c) => c.command === "chat_mark_read"));
    // a message arrives while the chat is read live: the core still counts it unread
    const entry = { ...CHATS("en")[3], unread_count: 3, last_seq: 6, last_read_seq: 3 };
    await page.evaluate(({ m, entry }) => {
      window.__vyTestEmit("vy://chat", { kind: "messages", conversation_id: entry.id, messages: [m], reset: false, has_more_before: false, has_more_after: false });
      window.__vyTestEmit("vy://chat", { kind: "conversation", item: entry });
    }, { m: msg(id(4), 6, ANA, "Still there?", 1), entry });
    await page.waitForFunction(() => window.__VY_CALLS__.filter((c) => c.command === "chat_mark_read").length >= 2);
    await page.locator(".row", { hasText: ana }).locator(".badge", { hasText: "3" }).waitFor();
  },
};

export const panelCases = [pinDragCase("en"), pinDragCase("ar"), infoCase("en"), infoCase("ar"), recordingCase, readFailCase];
