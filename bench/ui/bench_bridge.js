// A stand-in for the shell's window.__VY__ in the felt-time benchmark: a signed-in account
// whose chats and histories live here, answered as the core answers (the open chat's
// window, pages older and newer, jumps with the near and around rules), with the delays
// of a core on loopback. window.__bench drives it from the benchmark.
(() => {
  const ME = "00000000-0000-4000-8000-000000000001";
  const OTHER = "00000000-0000-4000-8000-0000000000a1";
  const listeners = new Map();
  const calls = [];
  let nextId = 1;
  const emit = (payload) => {
    for (const fn of [...(listeners.get("vy://chat") || new Map()).values()]) fn({ event: "vy://chat", id: 0, payload });
  };
  const later = (ms, fn) => new Promise((r) => setTimeout(() => r(fn()), ms));
  const hex = (n, w) => n.toString(16).padStart(w, "0");
  const settings = { muted_until: null, sound: "default", mention_alerts: true, pinned_at: null, pinned_position: null, archived_at: null, marked_unread: false };
  const start = Date.now() - 12000 * 60000;

  const chatId = (i) => `0189${hex(i, 4)}-0000-7000-8000-000000000000`;
  const message = (c, seq, sender) => ({
    id: `${hex(seq, 8)}-${c.slice(4, 8)}-4000-8000-00000000000a`, conversation_id: c, seq, rev: 1, sender_id: sender ?? (seq % 3 ? OTHER : ME),
    client_msg_id: `${hex(seq, 8)}-${c.slice(4, 8)}-4000-8000-00000000000b`, kind: "text",
    body: seq % 7 === 0 ? `A longer message number ${seq} that wraps over more than one line in the timeline, so the rows differ in height as real ones do.` : `Message ${seq}`,
    reply_to_id: null, reply_to: null, reply_quote: null, forwarded_from: null, silent: false,
    reactions: seq % 11 ? [] : [{ emoji: "👍", count: 2, user_ids: [ME, OTHER] }], pinned_at: null, pinned_by: null, mentions: [],
    edited_at: null, deleted_at: null, deleted_by: null, created_at: new Date(start + seq * 60000).toISOString(), editable_until: null,
    attachment: null, attachments: [], links: [], link_preview: null, thread_root_id: null, also_in_chat: false, thread: null, sticker: null,
  });

  // chat id -> { last, read, window: {lo, hi, before, after} | null }
  const chats = new Map();
  const summary = (i, c) => ({
    id: c, kind: i % 3 ? "dm" : "group", encrypted: false, title: i % 3 ? null : `Group ${i}`,
    other_user: i % 3 ? { id: OTHER, username: `user${i}`, display_name: `Person ${i}` } : null,
    last_seq: chats.get(c).last, last_read_seq: chats.get(c).read, last_rev: 1, unread_count: chats.get(c).last - chats.get(c).read,
    muted: false, settings, draft: null, scheduled_count: 0, last_message: message(c, chats.get(c).last),
    last_message_at: new Date(start + chats.get(c).last * 60000 + i * 1000).toISOString(), member_count: 2, large: false,
    channel: null, photo: null, cleared_seq: 0, moderation: null, request: null,
  });
  const range = (c, lo, hi) => { const out = []; for (let s = lo; s <= hi; s++) out.push(message(c, s)); return out; };

  // the window's messages event, whole (reset) or one page
  const send = (c, items, reset) => {
    const w = chats.get(c).window;
    emit({ kind: "messages", conversation_id: c, messages: items, reset, has_more_before: w.before, has_more_after: w.after });
  };
  const newest = (c) => {
    const h = chats.get(c);
    h.window = { lo: Math.max(1, h.last - 49), hi: h.last, before: h.last > 50, after: false };
    send(c, range(c, h.window.lo, h.window.hi), true);
  };
  const older = (c) => {
    const w = chats.get(c).window;
    if (!w) { newest(c); return; }
    if (!w.before) return;
    const lo = Math.max(1, w.lo - 50);
    const items = range(c, lo, w.lo - 1);
    w.lo = lo;
    w.before = lo > 1;
    send(c, items, false);
  };
  const around = (c, t) => {
    const h = chats.get(c);
    const lo = Math.max(1, t - 25), hi = Math.min(h.last, lo + 49);
    h.window = { lo, hi, before: lo > 1, after: hi < h.last };
    send(c, range(c, lo, hi), true);
    return t >= lo && t <= hi;
  };

  const handlers = {
    auth_restore: () => ({ kind: "signed_in", me: { id: ME, username: "noor", display_name: "Noor Saleh", email: "noor@example.test", phone: null, photo: null, locale: "en", role: "member", must_change_password: false, totp_enabled: false, last_seen_visible: true, privacy: { last_seen: "everyone", photo: "everyone", phone: "contacts", find: "everyone", messages: "everyone" }, custom_status: null, username_locked: false, username_changeable_at: null } }),
    app_info: () => ({ version: "0.5.0", platform: "linux" }),
    e2e_required: () => false,
    e2e_status: () => "ready",
    // the core shows what it holds at once, then answers after its reload and refresh; it
    // works beside the page, so each answer is timed from the call, not from the page's
    // last task before it
    chat_open: async ({ conversationId: c }) => {
      const h = chats.get(c);
      if (!h) return null;
      const held = !!h.window;
      const shown = later(2, () => {
        emit({ kind: "pending", conversation_id: c, items: [] });
        if (h.window) send(c, range(c, h.window.lo, h.window.hi), true);
      });
      const loaded = held ? null : later(h.openMs, () => newest(c));
      await shown;
      await loaded;
      return later(h.refreshMs, () => null);
    },
    chat_load_older: ({ conversationId: c }) => later(4, () => { older(c); return null; }),
    chat_load_newer: ({ conversationId: c }) => later(4, () => {
      const h = chats.get(c), w = h.window;
      if (!w || !w.after) return null;
      const hi = Math.min(h.last, w.hi + 50);
      const items = range(c, w.hi + 1, hi);
      w.hi = hi;
      w.after = hi < h.last;
      send(c, items, false);
      return null;
    }),
    chat_load_latest: ({ conversationId: c }) => later(4, () => { newest(c); return null; }),
    chat_jump_to: async ({ conversationId: c, seq: t }) => {
      for (let pass = 0; pass < 40; pass++) {
        const w = chats.get(c).window;
        if (!w) break;
        if (t >= w.lo) { if (t <= w.hi || !w.after) return true; break; }
        if (!w.before) return false;
        if (w.lo - t >= 151) break;
        await later(4, () => older(c));
      }
      return later(4, () => around(c, t));
    },
    chat_mark_read: () => null,
  };

  window.__VY__ = {
    invoke(command, args) {
      if (command === "plugin:event|listen" || command === "plugin:event|unlisten") return Promise.resolve(null);
      calls.push({ command, args, at: performance.now() });
      if (command === "plugin:window|is_maximized") return Promise.resolve(false);
      const h = handlers[command];
      return Promise.resolve(h ? h(args ?? {}) : null);
    },
    listen(event, fn) {
      const id = nextId++;
      if (!listeners.has(event)) listeners.set(event, new Map());
      listeners.get(event).set(id, fn);
      return Promise.resolve(id);
    },
    unlisten(event, id) { listeners.get(event)?.delete(id); return Promise.resolve(null); },
  };

  window.__bench = {
    calls,
    /** n chats; chat 0 gets `last` messages, `read` of them read; the others 60, all read. */
    setup(n, first = {}) {
      chats.clear();
      for (let i = 0; i < n; i++) {
        const last = i === 0 ? first.last ?? 60 : 60 + (i % 5);
        chats.set(chatId(i), { last, read: i === 0 ? first.read ?? last : last, window: null, openMs: first.openMs ?? 45, refreshMs: 6 });
      }
      return [...chats.keys()].map((c, i) => summary(i, c));
    },
    list(items) { emit({ kind: "conversations", items }); emit({ kind: "connection", status: "online" }); },
    chatId,
    /** A message arrives live in chat c, open on screen, as the core announces one: the
     * message, the chat's summary, the new-message note, the summary once it is read
     * there, and the read mark (twice, as the core sends it). */
    arrive(c, i) {
      const h = chats.get(c);
      h.last += 1;
      const m = message(c, h.last, OTHER);
      if (h.window && !h.window.after) { h.window.hi = h.last; emit({ kind: "messages", conversation_id: c, messages: [m], reset: false, has_more_before: h.window.before, has_more_after: false }); }
      emit({ kind: "conversation", item: summary(i, c) });
      emit({ kind: "new_message", conversation_id: c, open: true, direct: i % 3 !== 0, mentions_me: false, thread_root_id: null, silent: false, sound: "default" });
      h.read = h.last;
      emit({ kind: "conversation", item: summary(i, c) });
      for (let k = 0; k < 2; k++) emit({ kind: "read", conversation_id: c, user_id: ME, seq: h.last });
    },
    /** Resolves once the screens that load after the first list are in and the page is idle. */
    async afterScreens() {
      const loaded = () => performance.getEntriesByType("resource").some((r) => /\/assets\/deferred-[^/]*\.js$/.test(r.name));
      while (!loaded()) await later(20, () => null);
      await later(300, () => null);
      await window.__idle();
    },
    held(c) { const w = chats.get(c).window; return w ? w.hi - w.lo + 1 : 0; },
    /** Clicks the first chat row and resolves once the open has settled: no change of the
     * timeline's scroll, rows or requests for a second (40 s at most). Marks "open-start"
     * and "open-settled" for a trace. */
    openSettled() {
      return new Promise((done) => {
        const c = chatId(0);
        const t0 = performance.now();
        performance.mark("open-start");
        let last = t0, seen = "";
        const changes = [];
        const step = () => {
          const el = document.querySelector(".msgs:not(.tl-loading)");
          const now = performance.now();
          const state = el ? `${el.scrollTop}|${el.querySelectorAll(".tl-row").length}|${calls.length}` : "";
          if (state !== seen) { seen = state; last = now; changes.push(`${Math.round(now - t0)}:${state}`); }
          const settled = el && now - last > 1000 && now - calls.at(-1).at > 1000;
          if (settled || now - t0 > 40000) {
            performance.mark("open-settled", { startTime: last });
            const div = document.querySelector(".tl-divider");
            const top = div && el ? Math.round(div.getBoundingClientRect().top - el.getBoundingClientRect().top) : null;
            done({ ms: last - t0, capped: !settled, changes: changes.length, log: changes.join(" "), held: window.__bench.held(c), dividerTop: top,
              calls: calls.filter((x) => x.at >= t0).slice(0, 12).map((x) => `${x.command}@${Math.round(x.at - t0)}`).join(" ") });
          } else requestAnimationFrame(step);
        };
        document.querySelector(".rows-scroll .row").click();
        requestAnimationFrame(step);
      });
    },
  };
})();
