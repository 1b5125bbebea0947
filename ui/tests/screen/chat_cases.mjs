// The open chat against a scripted bridge: timeline, composer, find, pins, selection, forwarding.
import assert from "node:assert/strict";
import fs from "node:fs";

const DICT = {
  en: JSON.parse(fs.readFileSync(new URL("../../src/i18n/en.json", import.meta.url), "utf8")),
  ar: JSON.parse(fs.readFileSync(new URL("../../src/i18n/ar.json", import.meta.url), "utf8")),
};
const fill = (s, p = {}) => s.replace(/\{(\w+)\}/g, (m, k) => (k in p ? String(p[k]) : m));

const ME = {
  id: "00000000-0000-4000-8000-000000000001", username: "noor", display_name: "Noor Saleh", email: "noor@example.test",
  phone: null, photo: null, locale: "en", role: "member", must_change_password: false, totp_enabled: false,
  last_seen_visible: true, privacy: { last_seen: "everyone", photo: "everyone", phone: "contacts", find: "everyone", messages: "everyone" },
  custom_status: null, username_locked: false, username_changeable_at: null,
};
const ANA = "00000000-0000-4000-8000-0000000000a1";
const BO = "00000000-0000-4000-8000-0000000000b2";
const settings = { muted_until: null, sound: "default", mention_alerts: true, pinned_at: null, pinned_position: null, archived_at: null, marked_unread: false };
const GROUP = "01890000-0000-7000-8000-000000000003";
function chat(n, over) {
  return {
    id: `01890000-0000-7000-8000-00000000000${n}`, kind: "group", encrypted: false, title: null, other_user: null, last_seq: 3,
    last_read_seq: 3, last_rev: 1, unread_count: 0, muted: false, settings, draft: null, scheduled_count: 0, last_message: null,
    last_message_at: null, member_count: 3, large: false, channel: null, photo: null, cleared_seq: 0, moderation: null, request: null, ...over,
  };
}
const now = Date.now();
const iso = (minAgo) => new Date(now - minAgo * 60000).toISOString();
function msg(seq, sender, body, minAgo, over = {}) {
  return {
    id: `10000000-0000-4000-8000-0000000000${String(seq).padStart(2, "0")}`, conversation_id: GROUP, seq, rev: 1, sender_id: sender,
    client_msg_id: `20000000-0000-4000-8000-0000000000${String(seq).padStart(2, "0")}`, kind: "text", body, reply_to_id: null, reply_to: null,
    reply_quote: null, forwarded_from: null, silent: false, reactions: [], pinned_at: null, pinned_by: null, mentions: [], edited_at: null,
    deleted_at: null, deleted_by: null, created_at: iso(minAgo), editable_until: sender === ME.id ? new Date(now + 3600000).toISOString() : null,
    attachment: null, attachments: [], links: [], link_preview: null, thread_root_id: null, also_in_chat: false, thread: null, sticker: null, ...over,
  };
}
const CHATS = (lang) => [
  chat(1, { kind: "saved" }),
  chat(2, { kind: "dm", other_user: { id: ANA, username: "ana.k", display_name: lang === "ar" ? "آنا كوفاتش" : "Ana Kovač" }, unread_count: 150, last_message_at: iso(3), last_message: msg(3, ANA, lang === "ar" ? "نلتقي في العاشرة؟" : "See you at ten?", 3) }),
  chat(3, { title: lang === "ar" ? "فريق التصميم" : "Design team", unread_count: 2, last_read_seq: 4, last_seq: 6, last_message_at: iso(1), last_message: msg(6, BO, "New mock-ups are up", 1) }),
  chat(4, { kind: "dm", other_user: { id: BO, username: "bo", display_name: "Bo Lind" }, settings: { ...settings, muted_until: "9999-12-31T23:59:59Z" }, unread_count: 4, last_message_at: iso(600) }),
  chat(5, { title: "Archive me", settings: { ...settings, archived_at: iso(5000) } }),
];
const TEXT = {
  en: ["Morning! Are the mock-ups ready?", "Almost, one more pass.", "Great, thanks", "I'll share them after lunch", "Here they are: https://example.org/mockups", "Looks good to me 👍"],
  ar: ["صباح الخير! هل النماذج جاهزة؟", "تقريبًا، مراجعة أخيرة.", "رائع، شكرًا", "سأشاركها بعد الغداء", "ها هي: https://example.org/mockups", "تبدو جيدة 👍"],
};
const messages = (lang) => [
  msg(1, ANA, TEXT[lang][0], 300),
  msg(2, ME.id, TEXT[lang][1], 298),
  msg(3, ANA, TEXT[lang][2], 297, { reactions: [{ emoji: "👍", count: 2, user_ids: [ME.id, BO] }] }),
  msg(4, ME.id, TEXT[lang][3], 240),
  msg(5, BO, TEXT[lang][4], 3, { reply_to_id: "10000000-0000-4000-8000-000000000004", reply_to: { id: "10000000-0000-4000-8000-000000000004", seq: 4, sender_id: ME.id, kind: "text", snippet: TEXT[lang][3], deleted: false } }),
  msg(6, BO, TEXT[lang][5], 1),
];
const details = (lang) => ({
  id: GROUP, kind: "group", encrypted: false, title: "Design team", created_by: ME.id, last_seq: 6, last_rev: 1, created_at: iso(9999),
  members: [
    { user: { id: ME.id, username: "noor", display_name: "Noor Saleh" }, role: "owner", last_read_seq: 4 },
    { user: { id: ANA, username: "ana.k", display_name: lang === "ar" ? "آنا كوفاتش" : "Ana Kovač" }, role: "member", last_read_seq: 4 },
    { user: { id: BO, username: "bo", display_name: "Bo Lind" }, role: "member", last_read_seq: 6 },
  ],
  member_count: 3, large: false, channel: null, photo: null, cleared_seq: 0, moderation: null, request: null,
});
const signedIn = (lang) => ({
  auth_restore: { result: { kind: "signed_in", me: { ...ME, locale: lang } } }, app_info: { result: { version: "0.5.0", platform: "linux" } },
  chat_jump_to: { result: true }, e2e_required: { result: false }, e2e_status: { result: "ready" },
  chat_search: { result: { items: [{ id: "10000000-0000-4000-8000-000000000001", conversation_id: GROUP, seq: 1, sender_id: ANA, body: "Morning", attachments: [], thread_root_id: null, also_in_chat: false }], highlights: {}, facets: null, estimated_total: 1, next_offset: null } },
});

// The newest message's bubble in the open chat (not the fading copy of the last one) ends at
// or above the held note's top edge (1 px for rounding).
function newestAboveNote() {
  const pane = document.querySelector("section.chat:not([data-ghost])");
  const note = pane?.querySelector('[data-testid="held-note"]');
  const rows = [...(pane?.querySelectorAll(".msgs .tl-row") ?? [])];
  const newest = rows.reduce((a, b) => (Number(b.dataset.index) > Number(a?.dataset.index ?? -1) ? b : a), null);
  const bubble = newest?.querySelector(".bubble");
  return !!note && !!bubble && bubble.getBoundingClientRect().bottom <= note.getBoundingClientRect().top + 1;
}

async function calls(page, name) {
  return page.evaluate((n) => window.__VY_CALLS__.filter((c) => c.command === n).map((c) => c.args), name);
}

async function openGroup(page, lang) {
  await page.locator(".win").waitFor();
  await page.evaluate(({ items }) => window.__vyTestEmit("vy://chat", { kind: "conversations", items }), { items: CHATS(lang) });
  await page.evaluate(() => window.__vyTestEmit("vy://chat", { kind: "connection", status: "online" }));
  await page.locator(".row", { hasText: lang === "ar" ? "فريق التصميم" : "Design team" }).click();
  await page.evaluate(({ d, m, id }) => {
    window.__vyTestEmit("vy://chat", { kind: "details", conversation: d });
    window.__vyTestEmit("vy://chat", { kind: "messages", conversation_id: id, messages: m, reset: true, has_more_before: false, has_more_after: false });
  }, { d: details(lang), m: messages(lang), id: GROUP });
  await page.evaluate(({ m, id }) => window.__vyTestEmit("vy://chat", { kind: "pins", conversation_id: id, items: [m[4], m[0], m[2]] }), { m: messages(lang), id: GROUP });
  await page.locator(".tl-divider").waitFor();
}


// The chat header's call buttons, the live group-call banner and the timeline's call lines.
const callCase = (lang) => ({
  name: `calls in the main window: header buttons, the live banner, call lines (${lang})`,
  script: { ...signedIn(lang), call_window_start: { result: null }, call_window_join: { result: null }, call_live: { result: null } },
  init: lang === "ar" ? () => localStorage.setItem("vy.lang", "ar") : undefined,
  async run(page, { shot }) {
    const d = DICT[lang];
    await openGroup(page, lang);
    // no policy yet: no buttons
    assert.equal(await page.locator("section.chat .head-call").count(), 0);
    await page.evaluate(() => window.__vyTestEmit("vy://chat", { kind: "policy", read_receipts: true, calls: true, video_calls: true, delete_window_seconds: 3600, delete_chats_for_everyone: false, desktop_min_version: null, call_max_participants: 8 }));
    // a plain group: the locked button says why
    const locked = page.getByTestId("call-locked");
    await locked.click({ force: true });
    await page.getByText(d["call.groupNeedsE2e"]).first().waitFor();
    assert.equal((await calls(page, "call_window_start")).length, 0);
    // a live call of the group and its call line in the timeline
    const live = { id: "30000000-0000-4000-8000-000000000001", conversation_id: GROUP, video: false, group: true, status: "ringing", started_by: BO, participants: [] };
    const note = msg(8, BO, JSON.stringify({ event: "title_changed", by: BO, title: "Design team" }), 0, { kind: "system" });
    const line = msg(7, BO, JSON.stringify({ event: "call", call_id: "30000000-0000-4000-8000-000000000000", result: "answered", group: true, participants: 2, duration_seconds: 125 }), 0, { kind: "system" });
    await page.evaluate(({ live, all, id }) => {
      window.__vyTestEmit("vy://chat", { kind: "group_call_started", call: live, ring: false, by_me: false, joined_count: 2, started_by: live.started_by, device_id: null });
      window.__vyTestEmit("vy://chat", { kind: "messages", conversation_id: id, messages: all, reset: true, has_more_before: false, has_more_after: false });
    }, { live, all: [...messages(lang), line, note], id: GROUP });
    const banner = page.getByTestId("call-banner");
    await banner.getByText(`${d["call.inProgress"]} · ${fill(d["call.joinedCount"], { n: 2 })}`).waitFor();
    const callLine = page.getByTestId("call-line");
    await callLine.getByText(fill(d["call.line.withDuration"], { kind: fill(d["call.line.groupPeople"], { kind: d["call.line.groupVoice"], n: 2 }), duration: "2:05" })).waitFor();
    await shot(`chat-calls-group-${lang}`);
    // a service note reads on its own chip: dark on an opaque light one, at least 4.5:1
    const ratio = await page.locator(".msg-system").first().evaluate((el) => {
      const rgb = (c) => c.match(/[\d.]+/g).map(Number);
      const lum = ([r, g, b]) => [r, g, b].map((v) => { v /= 255; return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; })
        .reduce((s, v, i) => s + v * [0.2126, 0.7152, 0.0722][i], 0);
      const st = getComputedStyle(el);
      const bg = rgb(st.backgroundColor);
      if (bg.length > 3 && bg[3] < 1) return 0;
      const [a, b] = [lum(rgb(st.color)), lum(bg)].sort((x, y) => y - x);
      return (a + 0.05) / (b + 0.05);
    });
    assert.ok(ratio >= 4.5, `the note's contrast is ${ratio}`);
    await banner.getByRole("button", { name: d["call.join"] }).click();
    const joined = await calls(page, "call_window_join");
    assert.equal(joined.length, 1);
    assert.equal(joined[0].call.id, live.id);
    assert.deepEqual(joined[0].chat, { title: lang === "ar" ? "فريق التصميم" : "Design team", photo: null, caller: null });
    await callLine.getByTestId("call-line-join").waitFor();
    // the call ends: the banner and the line's Join go
    await page.evaluate((live) => window.__vyTestEmit("vy://chat", { kind: "group_call_ended", call: { ...live, status: "ended" }, joined_count: 0 }), live);
    await banner.waitFor({ state: "detached" });
    assert.equal(await callLine.getByTestId("call-line-join").count(), 0);
    // a direct chat: voice and video start a one-to-one call
    await page.locator(".row", { hasText: lang === "ar" ? "آنا كوفاتش" : "Ana Kovač" }).click();
    assert.ok(await page.locator("section.chat").getByRole("button", { name: d["call.startVoice"], exact: true }).isEnabled());
    await page.locator("section.chat").getByRole("button", { name: d["call.startVideo"] }).click();
    const started = await calls(page, "call_window_start");
    assert.deepEqual(started.at(-1), { conversationId: "01890000-0000-7000-8000-000000000002", video: true });
    // a changed security code holds the chat's messages; the note offers to accept it
    await page.evaluate(() => { window.__VY_SCRIPT__.e2e_accept_key_change = { result: "3F9A0C1D77B2E4A8" }; });
    const DM = "01890000-0000-7000-8000-000000000002";
    const many = Array.from({ length: 14 }, (_, i) => ({ ...msg(40 + i, i % 2 ? ME.id : ANA, `${TEXT[lang][i % 6]} ${i + 1}`, 60 - i), conversation_id: DM }));
    // the newest one this computer cannot read yet
    many.push({ ...msg(54, ANA, null, 40), conversation_id: DM, kind: "encrypted" });
    await page.evaluate(({ all, id }) => window.__vyTestEmit("vy://chat", { kind: "messages", conversation_id: id, messages: all, reset: true, has_more_before: false, has_more_after: false }),
      { all: many, id: DM });
    await page.locator("section.chat .bubble", { hasText: `${TEXT[lang][13 % 6]} 14` }).waitFor();
    // the group's timeline, kept while the direct chat's came in, has gone
    await page.waitForFunction(() => document.querySelectorAll("section.chat .msgs").length === 1);
    const atEnd = () => page.evaluate(() => { const el = document.querySelector("section.chat .msgs"); return el.scrollHeight - el.scrollTop - el.clientHeight < 2; });
    await page.locator("section.chat .msgs").evaluate((el) => { el.scrollTop = el.scrollHeight; });
    await page.waitForFunction(() => { const el = document.querySelector("section.chat .msgs"); return el.scrollHeight - el.scrollTop - el.clientHeight < 2; });
    assert.ok(await atEnd());
    await page.evaluate(() => window.__vyTestEmit("vy://chat", { kind: "encryption_held", conversation_id: "01890000-0000-7000-8000-000000000002", code: "e2e.key_changed" }));
    const held = page.getByTestId("held-note");
    // the direct chat's note says whose code changed
    await held.getByText(fill(d["e2e.personKeyChanged"], { name: lang === "ar" ? "آنا كوفاتش" : "Ana Kovač" })).waitFor();
    await held.getByRole("button", { name: d["e2e.acceptKey"] }).waitFor();
    await page.getByTestId("unreadable-why").getByText(fill(d["msg.unreadableKeyChanged"], { name: lang === "ar" ? "آنا كوفاتش" : "Ana Kovač" })).waitFor();
    // the newest message, grown by that line, stays in view above the note
    await page.waitForFunction(newestAboveNote);
    await shot(`chat-calls-direct-${lang}`);
    assert.ok(await page.evaluate(newestAboveNote));
    // accepted elsewhere (in a group with the same person): the note goes when the chat is opened again
    await page.evaluate(() => { window.__VY_SCRIPT__.e2e_accept_key_change = { result: null }; });
    await page.locator(".row", { hasText: lang === "ar" ? "فريق التصميم" : "Design team" }).click();
    await page.locator(".row", { hasText: lang === "ar" ? "آنا كوفاتش" : "Ana Kovač" }).click();
    await held.waitFor({ state: "detached" });
  },
});

// A held note opening under a direct chat's timeline. At the newest message, also while the
// chat is still being placed there or when the scroll to it is handled after the note came,
// the newest bubble, grown by the note's reason, stays in view above it; scrolled up, nothing
// moves, also when the note, or a new message, comes before the scroll up is handled.
const heldNoteCase = {
  name: "a held note under the timeline: the newest message stays above it, a list scrolled up stays put",
  // each person's code differs from the one held here: the note offers to accept it
  script: { ...signedIn("en"), e2e_accept_key_change: { result: "3F9A0C1D77B2E4A8" } },
  async run(page) {
    const CY = "00000000-0000-4000-8000-0000000000c3";
    const DEE = "00000000-0000-4000-8000-0000000000d4";
    const dm = (n, id, name, over = {}) => chat(n, {
      kind: "dm", other_user: { id, username: name.split(" ")[0].toLowerCase(), display_name: name }, last_seq: 54, last_read_seq: 54, last_message_at: iso(40), ...over,
    });
    // Ana's chat opens at its unread divider, two messages above the end: it is placed at the bottom
    const items = [dm(6, ANA, "Ana Kovač", { unread_count: 2, last_read_seq: 52 }), dm(7, BO, "Bo Lind"), dm(8, CY, "Cy Moreau"), dm(9, DEE, "Dee Park")];
    const history = (id, other) => [
      ...Array.from({ length: 14 }, (_, i) => ({ ...msg(40 + i, i % 2 ? ME.id : other, `${TEXT.en[i % 6]} ${i + 1}`, 60 - i), conversation_id: id })),
      { ...msg(54, other, null, 40), conversation_id: id, kind: "encrypted" },
    ];
    await page.locator(".win").waitFor();
    await page.evaluate((items) => {
      window.__vyTestEmit("vy://chat", { kind: "conversations", items });
      window.__vyTestEmit("vy://chat", { kind: "connection", status: "online" });
    }, items);
    const open = async (name, id, other, whilePlacing = false) => {
      await page.locator(".row", { hasText: name }).click();
      await page.locator("section.chat:not([data-ghost])").getByText(name).first().waitFor();
      await page.evaluate(({ all, id, whilePlacing }) => {
        // the note comes while the list is busy placing the chat
        if (whilePlacing) {
          const mo = new MutationObserver(() => {
            if (!document.querySelector("section.chat:not([data-ghost]) .msgs:not(.tl-loading)[aria-busy]")) return;
            mo.disconnect();
            window.__vyTestEmit("vy://chat", { kind: "encryption_held", conversation_id: id, code: "e2e.key_changed" });
          });
          mo.observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ["aria-busy"] });
        }
        window.__vyTestEmit("vy://chat", { kind: "messages", conversation_id: id, messages: all, reset: true, has_more_before: false, has_more_after: false });
      }, { all: history(id, other), id, whilePlacing });
      await page.locator("section.chat:not([data-ghost]) .bubble", { hasText: `${TEXT.en[13 % 6]} 14` }).waitFor();
      await page.waitForFunction(() => !document.querySelector("section.chat[data-ghost]"));
    };
    const why = async (name) => {
      const pane = page.locator("section.chat:not([data-ghost])");
      await pane.getByTestId("unreadable-why").getByText(fill(DICT.en["msg.unreadableKeyChanged"], { name })).waitFor();
      await pane.getByTestId("held-note").getByRole("button", { name: DICT.en["e2e.acceptKey"] }).waitFor();
    };

    // placed at the bottom while the note opens
    await open("Ana Kovač", items[0].id, ANA, true);
    await why("Ana Kovač");
    await page.waitForFunction(() => !document.querySelector("section.chat:not([data-ghost]) .msgs[aria-busy]"));
    await page.waitForFunction(newestAboveNote);

    // a scroll to the newest message that the list takes in only after the note opened
    await open("Bo Lind", items[1].id, BO);
    await page.waitForFunction(() => !document.querySelector("section.chat:not([data-ghost]) .msgs[aria-busy]"));
    await page.evaluate((id) => {
      const list = document.querySelector("section.chat:not([data-ghost]) .msgs");
      const end = list.scrollHeight - list.clientHeight;
      list.scrollTop = 0;
      const mo = new MutationObserver(() => {
        if (!document.querySelector('section.chat:not([data-ghost]) [data-testid="held-note"]')) return;
        mo.disconnect();
        list.scrollTop = end;
      });
      mo.observe(document.body, { subtree: true, childList: true });
      window.__vyTestEmit("vy://chat", { kind: "encryption_held", conversation_id: id, code: "e2e.key_changed" });
    }, items[1].id);
    await why("Bo Lind");
    await page.waitForFunction(newestAboveNote);

    // scrolled up: the note opens below and the messages in view stay where they are,
    // whether the list has taken the scroll in before the note opens or the note comes
    // first (a scroll's event comes with the next frame; the note meanwhile finds the
    // list where its last event left it, at the newest message)
    const scrolledUp = async (name, id, other, noteFirst) => {
      await open(name, id, other);
      await page.waitForFunction(() => !document.querySelector("section.chat:not([data-ghost]) .msgs[aria-busy]"));
      const text = `${TEXT.en[4]} 5`;
      // no font still to swap in under the rows measured
      await page.evaluate(() => document.fonts.ready.then(() => undefined));
      if (!noteFirst) {
        await page.locator("section.chat:not([data-ghost]) .msgs").evaluate((el) => { el.scrollTop = 120; });
        // the timeline has taken the scroll in once it tells the program the view left the newest message
        await page.waitForFunction((id) => window.__VY_CALLS__.filter((c) => c.command === "chat_view_moved" && c.args.conversationId === id)
          .at(-1)?.args.oldestSeq != null, id);
      }
      const before = await page.evaluate(({ id, noteFirst, text }) => {
        const list = document.querySelector("section.chat:not([data-ghost]) .msgs");
        const order = (window.__vyOrder = []);
        if (noteFirst) {
          list.addEventListener("scroll", () => order.push("scroll"), { once: true });
          new MutationObserver((_, mo) => {
            if (!document.querySelector('section.chat:not([data-ghost]) [data-testid="held-note"]')) return;
            mo.disconnect();
            order.push("note");
          }).observe(document.body, { subtree: true, childList: true });
          list.scrollTop = 120;
        }
        const bubble = [...list.querySelectorAll(".bubble")].find((b) => b.textContent.includes(text));
        window.__vyListWas = list.clientHeight;
        // reports after the timeline's own observer, in the same layout
        new ResizeObserver(() => { window.__vyListSeen = list.clientHeight; }).observe(list);
        window.__vyTestEmit("vy://chat", { kind: "encryption_held", conversation_id: id, code: "e2e.key_changed" });
        return bubble?.getBoundingClientRect().top;
      }, { id, noteFirst, text });
      assert.ok(before !== undefined, "the bubble is drawn where the list was scrolled to");
      await why(name);
      // the note at its full height, as the timeline's observer has seen it, and the scroll taken in
      await page.waitForFunction((noteFirst) => {
        const list = document.querySelector("section.chat:not([data-ghost]) .msgs");
        return window.__vyListSeen === list.clientHeight && list.clientHeight < window.__vyListWas && (!noteFirst || window.__vyOrder.includes("scroll"));
      }, noteFirst);
      if (noteFirst) assert.deepEqual(await page.evaluate(() => window.__vyOrder), ["note", "scroll"]);
      const shown = page.locator("section.chat:not([data-ghost]) .bubble", { hasText: text });
      assert.ok(Math.abs(await shown.evaluate((b) => b.getBoundingClientRect().top) - before) <= 1, `${name}: the bubble in view moved`);
    };
    await scrolledUp("Cy Moreau", items[2].id, CY, false);
    await scrolledUp("Dee Park", items[3].id, DEE, true);
    // a message that arrives before a scroll further up is handled leaves the list where it
    // was scrolled to, and offers the way to the newest
    const arrived = { ...msg(55, DEE, "One more thing", 0), conversation_id: items[3].id };
    const expected = await page.evaluate(({ m, text }) => {
      const list = document.querySelector("section.chat:not([data-ghost]) .msgs");
      window.__vyScrolled = false;
      list.addEventListener("scroll", () => { window.__vyScrolled = true; }, { once: true });
      list.scrollTop -= 60;
      const top = [...list.querySelectorAll(".bubble")].find((b) => b.textContent.includes(text))?.getBoundingClientRect().top;
      window.__vyTestEmit("vy://chat", { kind: "messages", conversation_id: m.conversation_id, messages: [m], reset: false, has_more_before: false, has_more_after: false });
      return top;
    }, { m: arrived, text: `${TEXT.en[4]} 5` });
    // the scroll taken in, and the list either offering the newest or back at it
    await page.waitForFunction((label) => {
      const pane = document.querySelector("section.chat:not([data-ghost])");
      const list = pane.querySelector(".msgs");
      return window.__vyScrolled && (!!pane.querySelector(`button[aria-label="${label}"]`) || list.scrollHeight - list.scrollTop - list.clientHeight < 2);
    }, DICT.en["chat.jumpLatest"]);
    const bubbleNow = page.locator("section.chat:not([data-ghost]) .bubble", { hasText: `${TEXT.en[4]} 5` });
    assert.ok(Math.abs(await bubbleNow.evaluate((b) => b.getBoundingClientRect().top) - expected) <= 1, "the bubble in view moved as the message arrived");
    await page.locator("section.chat:not([data-ghost])").getByRole("button", { name: DICT.en["chat.jumpLatest"] }).waitFor();
  },
};

// The chat list's search button opens the search panel empty; Escape closes it.
const searchButtonCase = (lang) => ({
  name: `the chat list's search button opens the search panel (${lang})`,
  script: signedIn(lang),
  init: lang === "ar" ? () => localStorage.setItem("vy.lang", "ar") : undefined,
  async run(page, { shot }) {
    const d = DICT[lang];
    await openGroup(page, lang);
    await page.locator(".side-head").getByRole("button", { name: d["search.title"], exact: true }).click();
    const input = page.getByRole("textbox", { name: d["search.placeholder"] });
    await input.waitFor();
    assert.equal(await input.inputValue(), "");
    await page.getByText(d["search.startTitle"]).waitFor();
    await shot(`chat-list-search-${lang}`);
    await page.keyboard.press("Escape");
    await input.waitFor({ state: "detached" });
  },
});

// The composer's reach: the draft kept on the service and taken back, the sticker tab of
// the emoji popover, scheduling from the send menu and the voice button.
const composerReachCase = (lang) => ({
  name: `composer: the draft keeper, the sticker tab, schedule from the send menu, the voice button (${lang})`,
  script: {
    ...signedIn(lang), stickers_refresh: { result: null },
    files_stage_bytes: { result: { token: "70000000-0000-4000-8000-000000000001", name: "voice.ogg", size: 9600, content_type: "audio/ogg", preview: false } },
  },
  init: lang === "ar" ? () => localStorage.setItem("vy.lang", "ar") : undefined,
  async run(page, { shot }) {
    const d = DICT[lang];
    await openGroup(page, lang);
    const box = page.locator("section.chat:not([data-ghost]) textarea.cin");
    await box.click();
    await box.pressSequentially("half a thought");
    await page.waitForFunction(() => window.__VY_CALLS__.some((c) => c.command === "chat_save_draft"), null, { timeout: 4000 });
    assert.deepEqual((await calls(page, "chat_save_draft"))[0], { conversationId: GROUP, draft: { text: "half a thought", reply_to_id: null, reply_quote: null } });
    // another chat whose summary carries a draft: the empty box takes it; switching away saves at once
    const other = chat(3, { id: "01890000-0000-7000-8000-000000000009", title: "Ops", draft: { thread_root_id: null, text: "from the web", reply_to_id: null, reply_quote: null, updated_at: iso(2) } });
    await page.evaluate((c) => window.__vyTestEmit("vy://chat", { kind: "conversation", item: c }), other);
    await box.fill("half a thought, and more");
    await page.locator(".row", { hasText: "Ops" }).click();
    await page.waitForFunction(() => document.querySelector("section.chat:not([data-ghost]) textarea.cin")?.value === "from the web");
    assert.equal((await calls(page, "chat_save_draft")).at(-1).draft.text, "half a thought, and more");
    await page.locator(".row", { hasText: lang === "ar" ? "فريق التصميم" : "Design team" }).click();
    await page.waitForFunction(() => document.querySelector("section.chat:not([data-ghost]) textarea.cin")?.value === "half a thought, and more");
    // the send menu schedules the message
    await page.locator("section.chat:not([data-ghost]) .cmp-send").click({ button: "right" });
    await page.getByRole("menuitem", { name: d["schedule.open"] }).click();
    const picker = page.getByRole("dialog", { name: d["schedule.title"] });
    await picker.waitFor();
    await shot(`composer-schedule-picker-${lang}`);
    await picker.getByRole("button", { name: d["schedule.confirm"] }).click();
    await picker.waitFor({ state: "detached" });
    const sent = (await calls(page, "chat_send")).at(-1);
    assert.equal(sent.body, "half a thought, and more");
    assert.ok(Date.parse(sent.options.send_at) > Date.now(), "a future send time");
    assert.equal(await box.inputValue(), "");
    // the voice button: a microphone that plays a tone, and a recorder that takes no
    // format, as in the Linux web view, so the samples go to the program as L16
    await page.evaluate(() => {
      const ctx = new AudioContext();
      const tone = ctx.createOscillator();
      const out = ctx.createMediaStreamDestination();
      tone.connect(out);
      tone.start();
      Object.defineProperty(navigator, "mediaDevices", { configurable: true, value: { getUserMedia: async () => out.stream, enumerateDevices: async () => [] } });
      MediaRecorder.isTypeSupported = () => false;
    });
    await box.press("Control+Shift+M");
    const row = page.getByTestId("voice-row");
    await row.waitFor();
    await page.waitForFunction(() => document.querySelector(".cmp-voice-time")?.textContent >= "0:02");
    await shot(`composer-voice-recording-${lang}`);
    await row.getByRole("button", { name: d["composer.sendVoice"] }).click();
    await row.waitFor({ state: "detached" });
    await page.waitForFunction(() => window.__VY_CALLS__.some((c) => c.command === "chat_send_voice"));
    const staged = await page.evaluate(() => window.__VY_CALLS__.find((c) => c.command === "files_stage_bytes"));
    assert.equal(staged.headers["x-vy-kind"], "voice");
    assert.match(staged.headers["content-type"], /^audio\/L16;rate=16000;channels=1$/);
    const voice = (await calls(page, "chat_send_voice")).at(-1);
    assert.equal(voice.token, "70000000-0000-4000-8000-000000000001");
    assert.ok(voice.durationMs >= 1000, "the note's duration");
    // a note under a second is not sent
    await page.getByRole("button", { name: d["composer.recordVoice"] }).click();
    await row.waitFor();
    await page.keyboard.press("Control+Shift+M");
    await page.getByText(d["composer.voiceTooShort"]).first().waitFor();
    assert.equal((await calls(page, "chat_send_voice")).length, 1);
    // a send that fails keeps the note: sent again with the same message id, not recorded again
    await page.evaluate(() => Object.assign(window.__VY_SCRIPT__, { chat_send_voice: { reject: { code: "network.offline" } } }));
    await page.getByRole("button", { name: d["composer.recordVoice"] }).click();
    await row.waitFor();
    await page.waitForFunction(() => document.querySelector(".cmp-voice-time")?.textContent >= "0:02");
    await row.getByRole("button", { name: d["composer.sendVoice"] }).click();
    await row.getByText(d["composer.voiceNotSent"]).waitFor();
    await shot(`composer-voice-unsent-${lang}`);
    await page.evaluate(() => Object.assign(window.__VY_SCRIPT__, { chat_send_voice: { result: null } }));
    await row.getByRole("button", { name: d["composer.sendVoiceAgain"] }).click();
    await row.waitFor({ state: "detached" });
    const tries = await calls(page, "chat_send_voice");
    assert.equal(tries.length, 3);
    assert.equal(tries[2].clientMsgId, tries[1].clientMsgId);
    // inside a program with a capture of its own: the program records and stages the
    // note, and the page sends its token, staging nothing itself
    await page.evaluate(() => Object.assign(window.__VY_SCRIPT__, {
      voice_capture_start: { result: { rate: 16000 } },
      voice_capture_levels: { result: { recording: true, level: 0.9 } },
      voice_capture_stop: { result: { token: "70000000-0000-4000-8000-0000000000c1", durationMs: 2100 } },
    }));
    const stagedBefore = (await calls(page, "files_stage_bytes")).length;
    await page.getByRole("button", { name: d["composer.recordVoice"] }).click();
    await row.waitFor();
    await page.waitForFunction(() => document.querySelector(".cmp-voice-time")?.textContent >= "0:02");
    await page.waitForFunction(() => [...document.querySelectorAll(".cmp-voice-meter i")].some((i) => parseFloat(i.style.height) > 50));
    await row.getByRole("button", { name: d["composer.sendVoice"] }).click();
    await row.waitFor({ state: "detached" });
    await page.waitForFunction(() => window.__VY_CALLS__.filter((c) => c.command === "chat_send_voice").length === 4);
    const captured = (await calls(page, "chat_send_voice")).at(-1);
    assert.equal(captured.token, "70000000-0000-4000-8000-0000000000c1");
    assert.equal(captured.durationMs, 2100);
    assert.equal((await calls(page, "files_stage_bytes")).length, stagedBefore);
    assert.deepEqual((await calls(page, "voice_capture_start")).at(-1), { deviceLabel: null });
    // the sticker tab of the emoji popover
    await page.getByRole("button", { name: d["composer.emoji"], exact: true }).click();
    await page.getByRole("tab", { name: d["stickers.title"] }).click();
    await page.locator(".stkp").waitFor();
    assert.equal((await calls(page, "stickers_refresh")).length > 0, true);
    await shot(`composer-sticker-tab-${lang}`);
  },
});

// The header's status line and its name area, the info panel's shared media and the
// encryption tag of a member not set up yet, and dropped files with no chat open.
const headerInfoCase = (lang) => ({
  name: `chat header status, shared media, members not set up, send the files to (${lang})`,
  script: {
    ...signedIn(lang),
    e2e_chat_people: { result: ["00000000-0000-4000-8000-000000000001", "00000000-0000-4000-8000-0000000000a1"] },
    chat_shared: { result: { items: [], has_more: false } },
  },
  init: lang === "ar" ? () => localStorage.setItem("vy.lang", "ar") : undefined,
  async run(page, { shot }) {
    const d = DICT[lang];
    await page.locator(".win").waitFor();
    // files dropped with no chat open: the picker, then closing it unstages them
    await page.evaluate(({ items }) => window.__vyTestEmit("vy://chat", { kind: "conversations", items }), { items: CHATS(lang) });
    const staged = [{ token: "tok-1", name: "plan.pdf", size: 1200, content_type: "application/pdf", preview: false }];
    await page.evaluate((items) => window.__vyTestEmit("vy://drag", { kind: "drop", x: 600, y: 300, items, refused: [], skipped: false }), staged);
    const picker = page.getByRole("dialog", { name: d["sendTo.title"] });
    await picker.waitFor();
    await picker.getByRole("searchbox").fill("bo");
    await picker.getByRole("button", { name: /Bo Lind/ }).waitFor();
    await shot(`send-files-to-${lang}`);
    await page.keyboard.press("Escape");
    await picker.waitFor({ state: "detached" });
    assert.deepEqual(await calls(page, "files_unstage"), [{ token: "tok-1" }]);
    await page.evaluate((items) => window.__vyTestEmit("vy://drag", { kind: "drop", x: 600, y: 300, items, refused: [], skipped: false }), staged);
    await picker.getByRole("button", { name: /Bo Lind/ }).click();
    await page.locator("section.chat:not([data-ghost]) .tray, section.chat:not([data-ghost]) .cmp-tray").first().waitFor();
    assert.equal((await calls(page, "files_unstage")).length, 1);

    // an encrypted group: its member count, the info panel by the name, the tag and shared media
    const enc = chat(3, { encrypted: true, member_count: 3 });
    await page.evaluate((c) => window.__vyTestEmit("vy://chat", { kind: "conversation", item: c }), enc);
    await openGroup(page, lang);
    await page.evaluate((c) => window.__vyTestEmit("vy://chat", { kind: "conversation", item: c }), enc);
    const status = page.locator("section.chat:not([data-ghost]) [data-testid=chat-status]");
    await status.getByText(fill(d["chat.members"], { n: 3 })).waitFor();
    await page.locator("section.chat:not([data-ghost]) [data-testid=chat-title]").click();
    const info = page.getByTestId("info-panel");
    await info.waitFor();
    const tag = info.locator("[data-testid=member-row][data-user=bo] [data-testid=e2e-not-set-up]");
    await tag.getByText(d["e2e.memberNotSetUp"]).waitFor();
    assert.equal(await info.locator("[data-testid=e2e-not-set-up]").count(), 1);
    const shared = info.getByTestId("shared-media");
    await shared.getByText(d["shared.none"]).waitFor();
    await shared.getByRole("tab", { name: d["shared.files"] }).click();
    await page.waitForFunction(() => window.__VY_CALLS__.filter((c) => c.command === "chat_shared").some((c) => c.args.kind === "files"));
    await shot(`chat-info-shared-${lang}`);
  },
});

// An own message the other person of a direct chat read: its menu tells when, from the
// readers the core answers; with the organisation's receipts off it does not.
const readAtCase = {
  name: "the bubble's Read at in a direct chat, and no read time with receipts off",
  script: {
    ...signedIn("en"),
    chat_receipts: { result: { message_id: "10000000-0000-4000-8000-000000000002", read: [{ user_id: ANA, read_at: "2026-12-27T09:41:00Z" }], not_read: [], read_count: null, not_read_count: null, next_cursor: null } },
  },
  async run(page, { shot }) {
    await page.locator(".win").waitFor();
    const DM = "01890000-0000-7000-8000-000000000002";
    await page.evaluate(({ items }) => window.__vyTestEmit("vy://chat", { kind: "conversations", items }), { items: CHATS("en") });
    await page.locator(".row", { hasText: "Ana Kovač" }).click();
    const dmDetails = { ...details("en"), id: DM, kind: "dm", members: [details("en").members[0], { ...details("en").members[1], last_read_seq: 9 }] };
    const dmMessages = messages("en").slice(0, 2).map((m) => ({ ...m, conversation_id: DM }));
    await page.evaluate(({ d, m, id }) => {
      window.__vyTestEmit("vy://chat", { kind: "details", conversation: d });
      window.__vyTestEmit("vy://chat", { kind: "messages", conversation_id: id, messages: m, reset: true, has_more_before: false, has_more_after: false });
    }, { d: dmDetails, m: dmMessages, id: DM });
    const own = page.locator("section.chat:not([data-ghost]) [data-row-message='10000000-0000-4000-8000-000000000002'] .bubble");
    await own.click({ button: "right" });
    await page.getByRole("menu").waitFor();
    await page.waitForFunction(() => window.__VY_CALLS__.some((c) => c.command === "chat_receipts"));
    await page.getByText(/^Read at /).waitFor();
    await shot("bubble-read-at");
    await page.keyboard.press("Escape");
    // the organisation turns receipts off
    await page.evaluate(() => window.__vyTestEmit("vy://chat", { kind: "policy", read_receipts: false, calls: true, video_calls: true, delete_window_seconds: 3600, delete_chats_for_everyone: false, desktop_min_version: null, call_max_participants: 8 }));
    const calls0 = (await calls(page, "chat_receipts")).length;
    await own.click({ button: "right" });
    await page.getByRole("menu").waitFor();
    await page.waitForTimeout(300);
    assert.equal(await page.getByText(/^Read at /).count(), 0);
    assert.equal((await calls(page, "chat_receipts")).length, calls0);
  },
};

// A computer recovered with its key cannot read what was sent before it joined an encrypted
// direct chat read in the clear before: the chat shows those messages, then one line for
// the rest. The row then says that line too, and the unread count goes while the chat is open.
const recoveredRowCase = {
  name: "an encrypted chat that shows only the line for what it never reads: the row says so, and it is read",
  script: { ...signedIn("en"), chat_mark_read: { result: null } },
  async run(page, { shot }) {
    const d = DICT.en;
    const DM = "01890000-0000-7000-8000-000000000002";
    const unreadable = { ...msg(3, ANA, null, 2), conversation_id: DM, kind: "encrypted" };
    const ana = chat(2, {
      kind: "dm", encrypted: true, other_user: { id: ANA, username: "ana.k", display_name: "Ana Kovač" }, last_seq: 3, last_read_seq: 2,
      unread_count: 1, last_message_at: iso(2), last_message: unreadable,
    });
    await page.locator(".win").waitFor();
    await page.evaluate((items) => {
      window.__vyTestEmit("vy://chat", { kind: "conversations", items });
      window.__vyTestEmit("vy://chat", { kind: "connection", status: "online" });
    }, [CHATS("en")[0], ana, CHATS("en")[2]]);
    const row = page.locator(".row", { hasText: "Ana Kovač" });
    // nothing loaded tells this message apart from one still to be read
    await row.locator(".row-sub", { hasText: d["chat.encryptedPreview"] }).waitFor();
    assert.equal(await row.locator(".badge").textContent(), "1");
    await row.click();
    const history = [
      { ...msg(1, ANA, "Read in the clear", 300), conversation_id: DM },
      { ...msg(2, ME.id, "Before the encryption", 299), conversation_id: DM },
      unreadable,
    ];
    await page.evaluate(({ m, id }) => window.__vyTestEmit("vy://chat", { kind: "messages", conversation_id: id, messages: m, reset: true, has_more_before: false, has_more_after: false }),
      { m: history, id: DM });
    const pane = page.locator("section.chat:not([data-ghost])");
    await pane.getByTestId("before-join").getByText(d["e2e.earlierUnreadable"]).waitFor();
    assert.equal(await pane.getByText(d["msg.unreadable"]).count(), 0);
    // what the line stands for is read, and the row speaks of the line, not of a message to read
    await page.waitForFunction(() => window.__VY_CALLS__.some((c) => c.command === "chat_mark_read" && c.args.seq === 3));
    assert.deepEqual((await calls(page, "chat_mark_read")).at(-1), { conversationId: DM, seq: 3 });
    await row.locator(".row-sub", { hasText: d["e2e.earlierUnreadable"] }).waitFor();
    // the core's answer to the mark: the chat is read up to its newest message
    await page.evaluate((item) => window.__vyTestEmit("vy://chat", { kind: "conversation", item }), { ...ana, last_read_seq: 3, unread_count: 0 });
    await row.locator(".badge").waitFor({ state: "detached" });
    await row.locator(".row-sub", { hasText: d["e2e.earlierUnreadable"] }).waitFor();
    await shot("chat-row-recovered-line");
  },
};

export const chatCases = [
  {
    name: "chat list: a group the user was taken out of leaves its line in the list until she presses it",
    script: { ...signedIn("en") },
    async run(page) {
      await page.locator(".win").waitFor();
      const emit = (payload) => page.evaluate((p) => window.__vyTestEmit("vy://chat", p), payload);
      await emit({ kind: "conversations", items: CHATS("en") });
      await emit({ kind: "connection", status: "online" });
      await emit({ kind: "details", conversation: details("en") });
      const design = CHATS("en")[2];
      await page.locator(".row", { hasText: "Design team" }).waitFor();
      const removed = msg(7, BO, JSON.stringify({ event: "member_removed", by: BO, user_id: ME.id }), 0, { kind: "system" });
      await emit({ kind: "conversation", item: { ...design, last_seq: 7, last_message: removed, last_message_at: removed.created_at } });
      await emit({ kind: "conversation_removed", id: design.id });
      const notice = page.getByTestId("removed-notice");
      await notice.filter({ hasText: "Design team" }).filter({ hasText: fill(DICT.en["msg.sys.removedYou"], { name: "\u2068Bo Lind\u2069" }) }).waitFor();
      assert.equal(await page.locator(".row", { hasText: "Design team" }).count(), 0, "the group stayed in the list as a chat");
      await notice.click();
      await notice.waitFor({ state: "detached" });
    },
  },
  {
    name: "chat list: a row's open menu stays open and whole while the list changes under it",
    script: { ...signedIn("en"), chat_set_pins: { result: null } },
    async run(page, { shot }) {
      await page.locator(".win").waitFor();
      const emit = (payload) => page.evaluate((p) => window.__vyTestEmit("vy://chat", p), payload);
      await emit({ kind: "conversations", items: CHATS("en") });
      await emit({ kind: "connection", status: "online" });
      const folder = (ids) => ({ kind: "folders", list: { version: ids.length + 1, folders: [{
        id: "00000000-0000-4000-8000-00000000f001", position: 0, pinned_chat_ids: [], name: "Projects", icon: "briefcase", include_types: [],
        include_spaces: [], include_chat_ids: ids, exclude_chat_ids: [], exclude_muted: false, exclude_read: false, exclude_archived: true,
      }] } });
      await emit(folder([]));
      await page.locator(".row", { hasText: "Design team" }).click({ button: "right" });
      const menu = page.getByRole("menu", { name: "Chat actions" });
      await menu.waitFor();
      await page.getByRole("menuitem", { name: "Pin", exact: true }).waitFor();
      const items = () => menu.getByRole("menuitem").allTextContents();
      const before = await items();
      // the menu's own element, marked: a menu drawn anew would lose the mark
      await menu.evaluate((el) => { el.dataset.marked = "1"; });
      const design = CHATS("en")[2];
      const others = Array.from({ length: 120 }, (_, i) => chat(6, {
        id: `01890000-0000-7000-8000-1000000${String(i).padStart(5, "0")}`, title: `Busy group ${i}`, last_message_at: iso(0),
      }));
      const updates = [
        ["a new message in another chat", { kind: "conversation", item: { ...CHATS("en")[1], unread_count: 151, last_seq: 4, last_message_at: new Date().toISOString() } }],
        ["the menu's own chat counting one more unread", { kind: "conversation", item: { ...design, unread_count: 3, last_seq: 7, last_message_at: new Date().toISOString() } }],
        ["a folder change taking the chat in", folder([design.id])],
        ["someone typing there", { kind: "typing", conversation_id: design.id, user_id: BO, action: "typing" }],
        ["the whole list again", { kind: "conversations", items: CHATS("en") }],
        ["the chat pushed out of the list's drawn rows", { kind: "conversations", items: [...CHATS("en"), ...others] }],
        ["the chat back at the top", { kind: "conversation", item: { ...design, last_message_at: new Date(Date.now() + 60000).toISOString() } }],
      ];
      for (const [what, event] of updates) {
        await emit(event);
        await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
        assert.equal(await menu.getAttribute("data-marked"), "1", `the menu was closed or drawn anew after ${what}`);
        assert.deepEqual(await items(), before, `the menu's items changed after ${what}`);
        assert.ok(await menu.evaluate((el) => el.contains(document.activeElement)), `the menu lost the focus after ${what}`);
      }
      await shot("chat-row-menu-over-updates-en");
      await page.getByRole("menuitem", { name: "Pin", exact: true }).click();
      await menu.waitFor({ state: "detached" });
      assert.deepEqual(await calls(page, "chat_set_pins"), [{ folderId: null, chatIds: [design.id] }]);
    },
  },
  {
    name: "timeline: a chat opens again where it was left, also after its first visit",
    script: signedIn("en"),
    async run(page) {
      await page.locator(".win").waitFor();
      const long = Array.from({ length: 60 }, (_, i) => msg(i + 1, i % 2 ? ANA : BO, `Line ${i + 1} of the plan`, 300 - i));
      const list = [
        chat(3, { title: "Design team", last_seq: 60, last_read_seq: 60, unread_count: 0, last_message_at: iso(1), last_message: long[59] }),
        chat(4, { kind: "dm", other_user: { id: BO, username: "bo", display_name: "Bo Lind" }, last_message_at: iso(600) }),
      ];
      await page.evaluate(({ items }) => window.__vyTestEmit("vy://chat", { kind: "conversations", items }), { items: list });
      await page.evaluate(() => window.__vyTestEmit("vy://chat", { kind: "connection", status: "online" }));
      // the first visit: the chat opens before its messages come
      await page.locator(".row", { hasText: "Design team" }).click();
      await page.evaluate(({ d, m, id }) => {
        window.__vyTestEmit("vy://chat", { kind: "details", conversation: d });
        window.__vyTestEmit("vy://chat", { kind: "messages", conversation_id: id, messages: m, reset: true, has_more_before: false, has_more_after: false });
      }, { d: details("en"), m: long, id: GROUP });
      await page.locator(".tl-row", { hasText: "Line 60 of the plan" }).waitFor();
      // a chat switch shows the next chat's loading box beside the last one for a moment
      const box = page.locator("section.chat .msgs:not(.tl-loading)");
      // What the user sees at the top: the first message whose row is whole in view, and
      // how far below the list's top edge it stands.
      const atTop = () => box.evaluate((el) => {
        const top = el.getBoundingClientRect().top;
        for (const r of el.querySelectorAll(".tl-row")) {
          const m = /Line (\d+) of/.exec(r.textContent ?? "");
          const y = r.getBoundingClientRect().top - top;
          if (m && y >= -0.5) return { seq: Number(m[1]), y };
        }
        return null;
      });
      await box.evaluate((el) => { el.scrollTop = Math.floor(el.scrollHeight * 0.3); el.dispatchEvent(new Event("scroll")); });
      // the rows of the new place are drawn: one of them covers the list's top edge
      await box.evaluate((el) => new Promise((done) => {
        const look = () => {
          const top = el.getBoundingClientRect().top + 1;
          const covered = [...el.querySelectorAll(".tl-row")].some((r) => { const b = r.getBoundingClientRect(); return b.top <= top && b.bottom > top; });
          if (covered) done(); else requestAnimationFrame(look);
        };
        look();
      }));
      const left = await atTop();
      assert.ok(left && left.seq > 1 && left.seq < 50, `left at ${JSON.stringify(left)}`);
      await page.locator(".row", { hasText: "Bo Lind" }).click();
      await page.locator(".tl-row", { hasText: "of the plan" }).first().waitFor({ state: "detached" });
      await page.locator(".row", { hasText: "Design team" }).click();
      // the list is busy while it puts the place back
      await page.locator("section.chat .msgs:not(.tl-loading):not([aria-busy])", { has: page.locator(".tl-row", { hasText: "of the plan" }) }).waitFor();
      const back = await atTop();
      assert.equal(back?.seq, left.seq, `opened at ${JSON.stringify(back)}, left at ${JSON.stringify(left)}`);
      assert.ok(Math.abs(back.y - left.y) <= 3, `line ${left.seq} stands at ${back.y} px, left at ${left.y} px`);
    },
  },
  {
    name: "timeline: unread messages past the first page open at the first unread, not by paging through them",
    script: { ...signedIn("en"), chat_jump_to: { hold: true } },
    async run(page, { shot }) {
      await page.locator(".win").waitFor();
      const line = (seq) => msg(seq, seq % 4 ? ANA : BO, `Plan step ${seq}`, 500 - seq, {
        id: `10000000-0000-4000-8000-${String(seq).padStart(12, "0")}`, client_msg_id: `20000000-0000-4000-8000-${String(seq).padStart(12, "0")}`,
      });
      const range = (lo, hi) => Array.from({ length: hi - lo + 1 }, (_, i) => line(lo + i));
      const list = [chat(3, { title: "Design team", last_seq: 400, last_read_seq: 100, unread_count: 300, last_message_at: iso(100), last_message: line(400) })];
      await page.evaluate((items) => {
        window.__vyTestEmit("vy://chat", { kind: "conversations", items });
        window.__vyTestEmit("vy://chat", { kind: "connection", status: "online" });
      }, list);
      await page.locator(".row", { hasText: "Design team" }).click();
      // the open shows the newest page; its first unread message lies far below it
      const page_ = (m, after) => page.evaluate(({ m, id, after }) => window.__vyTestEmit("vy://chat", { kind: "messages", conversation_id: id, messages: m, reset: true, has_more_before: true, has_more_after: after }), { m, id: GROUP, after });
      await page_(range(351, 400), false);
      await page.waitForFunction(() => window.__VY_CALLS__.some((c) => c.command === "chat_jump_to"));
      assert.deepEqual(await calls(page, "chat_jump_to"), [{ conversationId: GROUP, seq: 101 }]);
      await page.waitForTimeout(300);
      // nothing older is asked and nothing is marked read while the divider waits for its page
      assert.equal((await calls(page, "chat_load_older")).length, 0);
      assert.equal((await calls(page, "chat_mark_read")).length, 0);
      assert.equal(await page.locator(".tl-divider").count(), 0);
      // the newest page is not drawn only to be left: the history's placeholder stands meanwhile
      assert.equal(await page.locator(".msgs.tl-loading").count(), 1);
      // what the first frame with the history shows
      await page.evaluate(() => {
        const look = () => {
          const el = document.querySelector(".msgs:not(.tl-loading)");
          if (!el) { requestAnimationFrame(look); return; }
          window.__firstDrawn = { divider: !!el.querySelector(".tl-divider"), steps: [...el.querySelectorAll("[data-row-message]")].map((m) => Number(m.dataset.rowMessage.split("-").at(-1))) };
        };
        requestAnimationFrame(look);
      });
      await page_(range(76, 125), true);
      await page.locator(".tl-divider").waitFor();
      // the page is drawn at its divider from its first frame, not first at another place
      const first = await page.evaluate(() => window.__firstDrawn);
      assert.ok(first.divider, `the first frame drew steps ${first.steps.join(", ")} without the divider`);
      // the list is busy while it puts the divider in its place
      await page.locator(".msgs:not(.tl-loading):not([aria-busy])").waitFor();
      const place = await page.locator(".msgs").evaluate((el) => {
        const d = el.querySelector(".tl-divider").getBoundingClientRect().top - el.getBoundingClientRect().top;
        const next = el.querySelector(".tl-divider").closest(".tl-row").nextElementSibling?.textContent ?? "";
        return { d: Math.round(d), next };
      });
      assert.ok(Math.abs(place.d - 72) <= 2, `the divider stands ${place.d} px below the top`);
      assert.match(place.next, /Plan step 101/);
      // the window reaches no further than the page around it: the newest messages are not marked read
      assert.equal((await calls(page, "chat_mark_read")).length, 0);
      await shot("chat-timeline-first-unread-en");
    },
  },
  {
    name: "chat list and timeline: badges, divider, groups, pinned bar walks the pins",
    script: signedIn("en"),
    async run(page, { shot }) {
      await openGroup(page, "en");
      assert.equal(await page.locator(".row .badge", { hasText: "99+" }).count(), 1);
      assert.equal(await page.locator(".row .badge-muted").count(), 1);
      assert.ok(await page.getByRole("button", { name: /Archived chats/ }).isVisible());
      // the divider stands before the first unread message of another user
      const order = await page.locator(".tl-row").evaluateAll((rows) => rows.map((r) => (r.querySelector(".tl-divider") ? "D" : r.querySelector("[data-row-message]") ? "M" : "-")).join(""));
      assert.equal(order.replace(/-/g, ""), "MMMMDMM");
      assert.equal(await page.locator(".msg-quote").count(), 1);
      const label = () => page.locator(".pin-label").textContent();
      assert.equal(await label(), "Pinned message 3 of 3");
      await page.locator(".pin-main").click();
      assert.equal(await label(), "Pinned message 2 of 3");
      await page.locator(".pin-main").click();
      await page.locator(".pin-main").click();
      assert.equal(await label(), "Pinned message 3 of 3");
      // the last chat's loading box, shown beside this one for a moment, is gone
      await page.waitForFunction(() => document.querySelectorAll("section.chat .tl-wrap").length === 1);
      await shot("chat-timeline-en");
      // at the bottom with focus: the newest message is marked read once the divider stands
      await page.locator("section.chat .msgs:not(.tl-loading):not([aria-busy])").waitFor();
      assert.deepEqual((await calls(page, "chat_mark_read")).at(-1), { conversationId: GROUP, seq: 6 });
      // a message arriving there is read at once: its row never counts it unread while
      // the read mark makes its round trip
      const row = page.locator(".row", { hasText: "Design team" });
      const unreadTab = () => page.locator(".side-filters button", { hasText: "Unread" }).textContent();
      // The timeline learns of a scroll from its event, a frame after scrollTop moves: the
      // message comes once that event has been handled, as it would after a user's scroll.
      await page.locator(".tl-wrap .msgs").evaluate((el) => new Promise((done) => {
        if (el.scrollHeight - el.scrollTop - el.clientHeight < 2) { done(); return; }
        el.addEventListener("scroll", () => done(), { once: true });
        el.scrollTop = el.scrollHeight;
      }));
      await page.waitForFunction(() => { const el = document.querySelector(".tl-wrap .msgs"); return el.scrollHeight - el.scrollTop - el.clientHeight < 2; });
      const tabBefore = await unreadTab();
      await page.evaluate(({ item, m }) => {
        window.__vyTestEmit("vy://chat", { kind: "conversation", item });
        window.__vyTestEmit("vy://chat", { kind: "messages", conversation_id: item.id, messages: [m], reset: false, has_more_before: false, has_more_after: false });
      }, { item: { ...CHATS("en")[2], unread_count: 3, last_seq: 7, last_read_seq: 6, last_message_at: new Date().toISOString(), last_message: msg(7, BO, "Just in", 0) },
        m: msg(7, BO, "Just in", 0) });
      await page.locator(".bubble", { hasText: "Just in" }).waitFor();
      await page.waitForFunction(() => window.__VY_CALLS__.filter((c) => c.command === "chat_mark_read").at(-1)?.args.seq === 7);
      assert.equal(await row.locator(".badge").count(), 0);
      assert.equal(await row.getAttribute("data-unread"), null);
      assert.equal(await unreadTab(), tabBefore.replace(/\d+/, (n) => String(Number(n) - 1)));
      assert.deepEqual((await calls(page, "chat_mark_read")).at(-1), { conversationId: GROUP, seq: 7 });
    },
  },
  {
    name: "media viewer: a video's stage fits the window at each size and aspect",
    script: signedIn("en"),
    async run(page, { shot }) {
      await openGroup(page, "en");
      const shapes = [[320, 240], [960, 400], [240, 320]];
      const videos = shapes.map(([w, h], i) => msg(20 + i, ANA, null, 0, { kind: "file", attachments: [{
        id: `vid-${w}`, kind: "file", filename: `clip-${w}.mp4`, content_type: "video/mp4", size_bytes: 900000, status: "ready",
        has_thumb: false, preview: null, duration_ms: 20000, width: w, height: h }] }));
      await page.evaluate(({ m, id }) => window.__vyTestEmit("vy://chat", { kind: "messages", conversation_id: id, messages: m, reset: false, has_more_before: false, has_more_after: false }), { m: videos, id: GROUP });
      await page.locator("button.vid[data-attachment-id='vid-320']").click();
      for (const [i, [w, h]] of shapes.entries()) {
        if (i > 0) await page.locator(".mv .mv-next").click();
        await page.locator(".mv .mv-count", { hasText: `${i + 1} of 3` }).waitFor();
        for (const [vw, vh] of [[1280, 720], [1024, 768], [1280, 560]]) {
          await page.setViewportSize({ width: vw, height: vh });
          await page.waitForFunction((ar) => {
            const s = document.querySelector(".mv .mv-stage")?.getBoundingClientRect();
            const r = document.querySelector(".mv .mv-video")?.getBoundingClientRect();
            return !!s && !!r && r.width > 0 && r.left >= s.left - 1 && r.right <= s.right + 1 && r.top >= s.top - 1 && r.bottom <= s.bottom + 1
              && r.bottom <= innerHeight && Math.abs(r.width / r.height - ar) < 0.02;
          }, w / h);
        }
        if (i === 0) await shot("media-video-stage");
      }
    },
  },
  {
    name: "thread box: opened from a message's menu it has a placeholder and the focus",
    script: { ...signedIn("en"), chat_open_thread: { result: { draft: null } } },
    async run(page, { shot }) {
      await openGroup(page, "en");
      await page.locator(".msgs .bubble").first().click({ button: "right" });
      await page.getByRole("menu", { name: "Message options" }).getByRole("menuitem", { name: "Reply in thread" }).click();
      const box = page.getByTestId("thread-panel").getByLabel("Reply in thread");
      await box.waitFor();
      assert.equal(await box.getAttribute("placeholder"), "Write a reply");
      // The closing menu hands the focus to the box, not back to the bubble.
      await page.waitForFunction(() => document.activeElement?.matches("[data-testid=thread-panel] textarea"));
      await page.keyboard.type("typed");
      assert.equal(await box.inputValue(), "typed");
      await shot("thread-from-menu");
    },
  },
  {
    name: "composer: Enter sends, Shift+Enter breaks the line, shortcodes and mentions, edit with ArrowUp, the counter",
    script: signedIn("en"),
    async run(page, { shot }) {
      await openGroup(page, "en");
      const box = page.locator("textarea.cin");
      await box.click();
      await box.pressSequentially("hello :thumbsup");
      // the closing colon turns the shortcode into its emoji once the emoji data is in
      await page.locator(".cmp-offers li").first().waitFor();
      await box.pressSequentially(":");
      await page.waitForFunction(() => document.querySelector("textarea.cin").value.startsWith("hello 👍"));
      await box.press("Shift+Enter");
      await box.pressSequentially("@an");
      await page.getByRole("option", { name: /Ana Kovač/ }).waitFor();
      await box.press("Enter");
      assert.match(await box.inputValue(), /@ana\.k $/);
      // Tab takes a mention too, and the focus stays in the box
      await box.pressSequentially("and @an");
      await page.getByRole("option", { name: /Ana Kovač/ }).waitFor();
      await box.press("Tab");
      assert.match(await box.inputValue(), /@ana\.k and @ana\.k $/);
      assert.ok(await box.evaluate((el) => el === document.activeElement));
      await box.press("Enter");
      const sent = await calls(page, "chat_send");
      assert.equal(sent.length, 1);
      assert.match(sent[0].body, /^hello 👍\uFE0F?\n@ana\.k and @ana\.k$/);
      assert.equal(sent[0].conversationId, GROUP);
      assert.equal(await box.inputValue(), "");
      // ArrowUp in the empty box edits the last own text message
      await box.press("ArrowUp");
      await page.getByText("Editing").waitFor();
      assert.equal(await box.inputValue(), "I'll share them after lunch");
      await box.fill("I'll share them after lunch, promise");
      await box.press("Enter");
      assert.deepEqual((await calls(page, "chat_edit"))[0], { messageId: "10000000-0000-4000-8000-000000000004", body: "I'll share them after lunch, promise" });
      // over 4000 characters: the counter turns into the limit and Send is off
      await box.fill("x".repeat(4001));
      await page.getByText("Too long: at most 4000 characters").waitFor();
      assert.equal(await page.locator(".cmp-send").isDisabled(), true);
      await box.fill("");
      await page.getByRole("button", { name: "Emoji" }).click();
      await page.locator(".emoji-cell").first().waitFor();
      await shot("composer-emoji-picker");
    },
  },
  {
    name: "selection by holding, copy and forward with the same client id twice; find jumps to its hit",
    script: signedIn("en"),
    async run(page, { shot }) {
      await openGroup(page, "en");
      // away from the list's edges, where holding scrolls
      const bubble = page.locator("[data-row-message] .bubble").nth(2);
      await bubble.evaluate((el) => el.scrollIntoView({ block: "center" }));
      const b = await bubble.boundingBox();
      await page.mouse.move(b.x + 10, b.y + 10);
      // held until the hold selects it
      await page.mouse.down();
      await page.getByText("1 selected").waitFor();
      await page.mouse.up();
      await page.locator("[data-row-message] .bubble").nth(3).click();
      await page.getByText("2 selected").waitFor();
      await shot("chat-selection");
      await page.getByRole("button", { name: "Forward", exact: true }).click();
      const dialog = page.getByRole("dialog", { name: "Forward to…" });
      await dialog.waitFor();
      await page.evaluate(() => { window.__VY_SCRIPT__.chat_forward = { reject: { code: "network.offline" } }; });
      await dialog.getByRole("button", { name: /Bo Lind/ }).click();
      await page.waitForFunction(() => window.__VY_CALLS__.filter((c) => c.command === "chat_forward").length === 1);
      await page.evaluate(() => { window.__VY_SCRIPT__.chat_forward = { result: null }; });
      await dialog.getByRole("button", { name: /Bo Lind/ }).click();
      await dialog.waitFor({ state: "detached" });
      const fw = await calls(page, "chat_forward");
      assert.equal(fw.length, 2);
      assert.deepEqual(fw[0].items, fw[1].items);
      assert.equal(fw[0].items.length, 2);
      // find
      await page.locator(".row", { hasText: "Design team" }).click();
      await page.keyboard.press("Control+f");
      await page.getByRole("search").waitFor();
      await page.keyboard.type("M");
      await page.waitForTimeout(400);
      assert.equal((await calls(page, "chat_search")).length, 0);
      await page.keyboard.type("orning");
      await page.getByText("1 of 1").waitFor();
      const q = (await calls(page, "chat_search"))[0].query;
      assert.deepEqual(q, { q: "Morning", conversation_id: GROUP, newest: true, limit: 50, offset: 0, facets: false, from: null, after: null, before: null, kind: null });
      await shot("chat-find");
      await page.keyboard.press("Escape");
      await page.getByRole("search").waitFor({ state: "detached" });
    },
  },
  {
    name: "chat list and timeline in Arabic, right to left",
    script: signedIn("ar"),
    init: () => localStorage.setItem("vy.lang", "ar"),
    async run(page, { shot }) {
      await openGroup(page, "ar");
      assert.equal(await page.evaluate(() => document.documentElement.dir), "rtl");
      await page.getByText("رسائل جديدة").waitFor();
      // every filter tab's name on one line, the longer Arabic ones too, even in a sidebar
      // too narrow for all of them on one row
      await page.evaluate(() => document.documentElement.style.setProperty("--side-w", "220px"));
      const tabs = await page.locator(".side-filters > button").evaluateAll((els) => els.map((el) => {
        const lineHeight = parseFloat(getComputedStyle(el).lineHeight) || 20;
        return [el.textContent, el.getBoundingClientRect().height < 2 * lineHeight];
      }));
      assert.ok(tabs.length > 1 && tabs.every(([, oneLine]) => oneLine), JSON.stringify(tabs));
      await page.evaluate(() => document.documentElement.style.removeProperty("--side-w"));
      await shot("chat-timeline-ar");
      // the picker names its emoji in Arabic and finds them by Arabic keywords and English shortcodes
      await page.getByRole("button", { name: "الرموز التعبيرية", exact: true }).click();
      const picker = page.locator(".emoji-picker");
      await picker.locator('.emoji-cell[aria-label="قبول"]', { hasText: "👍" }).waitFor();
      assert.equal(await picker.locator('.emoji-cell[title="thumbs up"]').count(), 0);
      await picker.locator("input").fill("أحمر");
      await picker.locator('.emoji-cell[aria-label="قلب أحمر"]', { hasText: "❤" }).waitFor();
      await picker.locator("input").fill("thumbsup");
      await picker.locator('.emoji-cell[aria-label="قبول"]', { hasText: "👍" }).waitFor();
    },
  },
  callCase("en"),
  callCase("ar"),
  heldNoteCase,
  searchButtonCase("en"),
  searchButtonCase("ar"),
  composerReachCase("en"),
  composerReachCase("ar"),
  headerInfoCase("en"),
  headerInfoCase("ar"),
  readAtCase,
  recoveredRowCase,
];
