// The box at the bottom of the open chat: writing, replying, editing, mentions,
// emoji shortcodes and the picker, staged files, polls and the send menu.
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import type { ConversationSummary, SendOptions, StagedFile, User } from "../../../ipc/types";
import { chatApi, filesApi } from "../../../ipc/api";
import { useLang, useTranslator } from "../../../i18n/i18n";
import { formatDateTime, isFuture } from "../../../ui/format";
import { Chart, Paperclip, Smile, X } from "../../../ui/icons";
import { isDialogOpen, matchesShortcut } from "../../../ui/keys";
import { NewPollDialog, show_failure, mention_offers, mention_query_at, insert_mention, type Message } from "../../message";

import { toastStore } from "../../toast";
import { chatStore } from "../../chat";
import { composerStore } from "../store/composer_store";
import {
  MAX_BOX_PX, MENTION_SEARCH_DELAY_MS, PREVIEW_WAIT_MS, TALL_FROM_PX, closeShortcode, countsEncrypted, emojiOffers, enterAction,
  lengthState, linkPreviewsAllowed, previewUrl, pushRecent, shortcodeQueryAt, slowModeApplies, slowModeUntil, waitText,
  type EmojiEntry,
} from "../parts/composer_rules";
import { emojiDataNow, inTone, loadEmojiData, readRecent, readTone, writeRecent } from "../parts/emoji_data";
import { EmojiPicker } from "./emoji_picker";
import { StagedTray, refusalNotice, type RefusedFile } from "../../files";
import { groupForSending, movePreviews, releasePreviews } from "../../media";

// The last send noted per chat for slow mode; in memory only.
const slowNoted = new Map<string, number>();
const NO_FILES: StagedFile[] = [];

type Offer =
  | { kind: "user"; user: { id: string; username: string; display_name: string } }
  | { kind: "everyone" }
  | { kind: "emoji"; entry: EmojiEntry };

function optionsOf(reply: Message | undefined, quote: string | null | undefined, extra: Partial<SendOptions> = {}): SendOptions {
  return {
    reply_to_id: reply?.id ?? null, reply_quote: reply ? quote ?? null : null, silent: false, no_preview: false,
    send_at: null, thread_root_id: null, also_in_chat: false, ...extra,
  };
}

export function Composer({ chatId, entry, me, e2eRequired = false, nameOf }: {
  chatId: string; entry?: ConversationSummary; me?: string; e2eRequired?: boolean; nameOf?(id: string): string;
}) {
  const t = useTranslator();
  const lang = useLang();
  const draft = composerStore((s) => s.drafts[chatId] ?? "");
  const reply = composerStore((s) => s.replyTo[chatId]);
  const quote = composerStore((s) => s.replyQuote[chatId]);
  const editing = composerStore((s) => s.editing[chatId]);
  const staged = composerStore((s) => s.staged[chatId] ?? NO_FILES);
  const focusTick = composerStore((s) => s.focusTick);
  const dragOver = composerStore((s) => s.dragOver);
  const status = chatStore((s) => s.status);
  const details = chatStore((s) => s.details[chatId]);
  const timeline = chatStore((s) => s.timelines[chatId]);
  const input = useRef<HTMLTextAreaElement>(null);
  const [caret, setCaret] = useState(0);
  const [dismissed, setDismissed] = useState<number | null>(null);
  const [active, setActive] = useState(0);
  const [found, setFound] = useState<User[]>([]);
  const [picker, setPicker] = useState(false);
  const [poll, setPoll] = useState(false);
  const [menu, setMenu] = useState(false);
  const [busy, setBusy] = useState(false);
  const [removedUrl, setRemovedUrl] = useState<string | null>(null);
  const [emojiReady, setEmojiReady] = useState(() => !!emojiDataNow());
  const [now, setNow] = useState(() => Date.now());
  const aside = useRef<string | null>(null);

  const kind = entry?.kind ?? "dm";
  const saved = kind === "saved";
  const encrypted = entry ? countsEncrypted(entry, e2eRequired) : false;
  const len = lengthState(draft);

  useEffect(() => { if (focusTick) input.current?.focus(); }, [focusTick]);
  useEffect(() => { input.current?.focus(); }, [chatId]);

  // editing puts the text aside and brings it back afterwards
  const editId = editing?.id;
  useEffect(() => {
    const s = composerStore.getState();
    if (editing) {
      if (aside.current === null) aside.current = s.drafts[chatId] ?? "";
      s.setDraft(chatId, editing.body ?? "");
    } else if (aside.current !== null) {
      s.setDraft(chatId, aside.current);
      aside.current = null;
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [editId, chatId]);

  // the box grows with its text up to its largest height
  const [tall, setTall] = useState(false);
  useLayoutEffect(() => {
    const el = input.current;
    if (!el) return;
    el.style.height = "auto";
    const h = Math.min(el.scrollHeight, MAX_BOX_PX);
    el.style.height = `${h}px`;
    el.style.overflowY = el.scrollHeight > MAX_BOX_PX ? "auto" : "hidden";
    setTall(draft !== "" && (draft.includes("\n") || h > TALL_FROM_PX));
  }, [draft]);

  // slow mode
  const mod = entry?.moderation ?? null;
  const until = slowModeUntil(mod, slowNoted.get(chatId));
  const waiting = until !== null && until > now;
  useEffect(() => {
    if (!waiting) return;
    const id = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(id);
  }, [waiting]);
  const noteSend = () => { if (slowModeApplies(mod)) { slowNoted.set(chatId, Date.now()); setNow(Date.now()); } };

  // mention and shortcode queries at the caret
  const mention = !saved ? mention_query_at(draft, caret) : null;
  const code = !mention ? shortcodeQueryAt(draft, caret) : null;
  const query = mention ?? code;
  const hidden = query !== null && dismissed === query.start;
  useEffect(() => { if (dismissed !== null && (!query || query.start !== dismissed)) setDismissed(null); }, [query, dismissed]);
  useEffect(() => { if (code && !emojiReady) loadEmojiData().then(() => setEmojiReady(true)).catch(() => undefined); }, [code, emojiReady]);
  const mq = mention?.query;
  useEffect(() => {
    setFound([]);
    if (mq === undefined || mq === "" || kind === "group" || kind === "channel" || kind === "other") return;
    const id = setTimeout(() => chatApi.searchUsers(mq).then((r) => setFound((r as User[]) ?? [])).catch(() => undefined), MENTION_SEARCH_DELAY_MS);
    return () => clearTimeout(id);
  }, [mq, kind]);
  const offers: Offer[] = useMemo(() => {
    if (hidden || !query) return [];
    if (mention) {
      const members = (details?.members ?? []).map((m) => m.user as unknown as { id: string; username: string; display_name: string });
      const other = entry?.other_user ? (entry.other_user as unknown as { id: string; username: string; display_name: string }) : null;
      return mention_offers({ kind, members, other }, me ?? "", mention.query, found as never[], lang) as Offer[];
    }
    const data = emojiDataNow();
    if (!code || !data || !emojiReady) return [];
    return emojiOffers(data.list, code.query, readRecent()).map((entry) => ({ kind: "emoji", entry }) as Offer);
  }, [hidden, query, mention, code, details, entry, kind, me, found, lang, emojiReady]);
  useEffect(() => setActive(0), [offers.length, query?.start]);

  const setText = (text: string, at?: number) => {
    composerStore.getState().setDraft(chatId, text);
    if (at !== undefined) requestAnimationFrame(() => { input.current?.setSelectionRange(at, at); setCaret(at); });
  };
  const insertEmoji = (emoji: string) => {
    writeRecent(pushRecent(readRecent(), emoji));
    const el = input.current;
    const a = el?.selectionStart ?? draft.length, b = el?.selectionEnd ?? draft.length;
    setText(draft.slice(0, a) + emoji + draft.slice(b), a + emoji.length);
  };
  const pick = (o: Offer) => {
    if (!query) return;
    if (o.kind === "emoji") {
      const emoji = inTone(o.entry, readTone());
      writeRecent(pushRecent(readRecent(), emoji));
      const text = draft.slice(0, query.start) + emoji + draft.slice(caret);
      setText(text, query.start + emoji.length);
      return;
    }
    const r = insert_mention(draft, mention!, caret, o.kind === "everyone" ? "all" : o.user.username);
    setText(r.text, r.caret);
  };

  const onChange = (e: React.ChangeEvent<HTMLTextAreaElement>) => {
    let text = e.target.value;
    let at = e.target.selectionStart ?? text.length;
    const data = emojiDataNow();
    if (data) {
      const r = closeShortcode(text, at, (c) => data.byCode.get(c));
      if (r) {
        const emoji = inTone(data.list.find((x) => x.emoji === r.emoji) ?? { emoji: r.emoji, label: "", shortcodes: [], tags: [], group: 0 }, readTone());
        text = r.text.slice(0, r.caret - r.emoji.length) + emoji + r.text.slice(r.caret);
        at = r.caret - r.emoji.length + emoji.length;
        writeRecent(pushRecent(readRecent(), emoji));
        setText(text, at);
      } else composerStore.getState().setDraft(chatId, text);
    } else composerStore.getState().setDraft(chatId, text);
    setCaret(at);
    if (text.trim() && !editing && !saved) chatApi.typing(chatId, "typing").catch(() => undefined);
  };

  const url = !editing && linkPreviewsAllowed() ? previewUrl(draft) : null;
  const noPreview = !linkPreviewsAllowed() || (url !== null && url === removedUrl);

  const sendFiles = (caption: string, extra: Partial<SendOptions>) => {
    const files = composerStore.getState().takeStaged(chatId);
    if (!extra.send_at) noteSend();
    composerStore.getState().setDraft(chatId, "");
    composerStore.getState().cancel(chatId);
    const batches = groupForSending(files);
    batches.forEach((batch, i) => {
      const options = optionsOf(i === 0 ? reply : undefined, i === 0 ? quote : null, extra);
      const cap = i === batches.length - 1 ? caption : "";
      const id = crypto.randomUUID();
      // The staged pictures become the pending message's, so it shows as tiles from the start.
      batch.forEach((f, index) => movePreviews(f.token, id, index));
      const p = batch.length > 1
        ? chatApi.sendAlbum(chatId, id, batch.map((f) => f.token), cap, options)
        : chatApi.sendFile(chatId, id, batch[0].token, cap, options);
      p.catch((err) => {
        releasePreviews(id, 0);
        composerStore.getState().addStaged(chatId, batch);
        if (cap) composerStore.getState().setDraft(chatId, cap);
        show_failure(err);
      });
    });
  };

  const send = async (extra: Partial<SendOptions> = {}) => {
    if (waiting && !editing) return;
    const text = draft.trim();
    if (staged.length && !editing) {
      if (len.tooLong) return;
      sendFiles(text, extra);
      return;
    }
    if (!text || len.tooLong || busy) return;
    if (editing) {
      if (text === (editing.body ?? "").trim()) { composerStore.getState().cancel(chatId); return; }
      if (!isFuture(editing.editable_until)) { toastStore.getState().show("error", t("error.message.edit_window_expired")); return; }
      setBusy(true);
      try {
        await chatApi.edit(editing.id, text);
        composerStore.getState().cancel(chatId);
      } catch (err) { show_failure(err); } finally { setBusy(false); }
      return;
    }
    const id = crypto.randomUUID();
    const options = optionsOf(reply, quote, { no_preview: noPreview, ...extra });
    composerStore.getState().setDraft(chatId, "");
    composerStore.getState().cancel(chatId);
    setRemovedUrl(null);
    if (!extra.send_at) noteSend();
    if (encrypted && url && !noPreview) {
      const preview = await Promise.race([
        chatApi.linkPreview(url).catch(() => null),
        new Promise<null>((r) => setTimeout(() => r(null), PREVIEW_WAIT_MS)),
      ]);
      if (preview) options.link_preview = preview;
    }
    try {
      await chatApi.send(chatId, id, text, options);
      if (extra.silent) toastStore.getState().show("ok", t("chat.silentSent"));
      if (extra.send_at) toastStore.getState().show("ok", t(saved ? "schedule.remindSet" : "schedule.scheduledFor", { when: formatDateTime(extra.send_at, lang) }));
    } catch (err) {
      composerStore.getState().setDraft(chatId, text);
      show_failure(err);
    }
  };

  const lastEditable = (): Message | null => {
    const list = (timeline?.messages ?? []) as unknown as Message[];
    for (let i = list.length - 1; i >= 0; i--) {
      const m = list[i];
      if (m.sender_id === me && m.kind === "text" && !m.deleted_at) return isFuture(m.editable_until) ? m : null;
    }
    return null;
  };

  const onKeyDown = (e: React.KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.nativeEvent.isComposing) return;
    if (offers.length) {
      if (e.key === "ArrowDown" || e.key === "ArrowUp") {
        e.preventDefault();
        setActive((a) => (a + (e.key === "ArrowDown" ? 1 : -1) + offers.length) % offers.length);
        return;
      }
      if (e.key === "Enter" || (e.key === "Tab" && code)) { e.preventDefault(); pick(offers[active]); return; }
      if (e.key === "Escape") { e.preventDefault(); e.stopPropagation(); setDismissed(query!.start); return; }
    }
    if (e.key === "Enter") {
      const before = draft.slice(0, e.currentTarget.selectionStart ?? draft.length);
      if (enterAction(before, e) === "send") { e.preventDefault(); void send(); }
      return;
    }
    if (e.key === "Escape" && (reply || editing)) { e.preventDefault(); e.stopPropagation(); composerStore.getState().cancel(chatId); return; }
    if (e.key === "ArrowUp" && !draft && !editing && !e.shiftKey && !e.altKey) {
      if (e.ctrlKey || e.metaKey) {
        e.preventDefault();
        const all = document.querySelectorAll<HTMLElement>(".msgs .bubble[tabindex='0']");
        all[all.length - 1]?.focus();
        return;
      }
      const m = lastEditable();
      if (m) { e.preventDefault(); composerStore.getState().edit(m); }
    }
  };

  const attach = () => {
    filesApi.pick().then((r) => {
      const res = r as { items?: StagedFile[]; refused?: RefusedFile[]; skipped?: number } | null;
      if (res?.items?.length) composerStore.getState().addStaged(chatId, res.items);
      const notice = refusalNotice(res?.refused ?? []);
      if (notice) toastStore.getState().show("error", t(notice.key, notice.params));
      else if (res?.skipped) toastStore.getState().show("error", t("composer.filesSkipped"));
    }).catch(show_failure);
  };

  // window-wide: mod+U attaches
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.defaultPrevented || isDialogOpen() || composerStore.getState().editing[chatId]) return;
      if (matchesShortcut(e, "u")) { e.preventDefault(); attach(); }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [chatId]);

  const onPaste = (e: React.ClipboardEvent) => {
    const files = [...e.clipboardData.files];
    if (!files.length || editing) return;
    e.preventDefault();
    for (const f of files) {
      f.arrayBuffer().then((b) => filesApi.stageBytes(f.name || "image.png", new Uint8Array(b)))
        .then((s) => composerStore.getState().addStaged(chatId, [s as StagedFile])).catch(show_failure);
    }
  };

  const title = entry ? (entry.title ?? entry.other_user?.display_name ?? "") : "";
  const replyName = reply ? (reply.sender_id === me ? t("chat.you") : nameOf?.(reply.sender_id) ?? "") : "";
  const canSend = !len.tooLong && !busy && (draft.trim() !== "" || (staged.length > 0 && !editing));

  return (
    <div className="composer" data-drag-over={dragOver ? "" : undefined} data-tall={tall ? "" : undefined}>
      {status === "offline" && <div className="cmp-note" role="status">{t("conn.keepTyping")}</div>}
      {editing && (
        <div className="cmp-bar"><span className="cmp-bar-title">{t("composer.editing")}</span><span className="cmp-bar-text ell" dir="auto">{editing.body}</span>
          <button type="button" className="ib" aria-label={t("composer.cancelEdit")} onClick={() => composerStore.getState().cancel(chatId)}><X size={16} /></button></div>
      )}
      {reply && !editing && (
        <div className="cmp-bar"><span className="cmp-bar-title">{t("composer.replyingTo", { name: replyName })}</span>
          <span className="cmp-bar-text ell" dir="auto">{quote ?? (reply.body ?? "").slice(0, 120)}</span>
          <button type="button" className="ib" aria-label={t("composer.cancelReply")} onClick={() => composerStore.getState().cancel(chatId)}><X size={16} /></button></div>
      )}
      {url && !noPreview && !encrypted && (
        <div className="cmp-bar cmp-link"><span className="cmp-bar-title">{t("link.previewOn")}</span><span className="cmp-bar-text ell">{url}</span>
          <button type="button" className="ib" aria-label={t("link.removePreview")} onClick={() => setRemovedUrl(url)}><X size={16} /></button></div>
      )}
      {!editing && <StagedTray chatId={chatId} />}
      {offers.length > 0 && (
        <ul className="cmp-offers" role="listbox" aria-label={code ? t("composer.emoji") : t("mention.all")}>
          {offers.map((o, i) => (
            <li key={o.kind === "emoji" ? o.entry.emoji : o.kind === "user" ? o.user.id : "all"} role="option" aria-selected={i === active}
              onMouseDown={(e) => { e.preventDefault(); pick(o); }}>
              {o.kind === "emoji" ? <><span className="cmp-emoji">{inTone(o.entry, readTone())}</span> :{o.entry.shortcodes[0] ?? o.entry.label}:</>
                : o.kind === "everyone" ? <><b>@all</b> {t("mention.all")}</>
                  : <><b dir="auto">{o.user.display_name}</b> <span className="muted">@{o.user.username}</span></>}
            </li>
          ))}
        </ul>
      )}
      {picker && <EmojiPicker onPick={(e) => { insertEmoji(e); }} onClose={() => { setPicker(false); input.current?.focus(); }} />}
      <div className="cmp-row">
        {!editing && <button type="button" className="ib" aria-label={t("composer.attach")} onClick={attach}><Paperclip size={20} /></button>}
        <textarea
          ref={input}
          className="cin"
          rows={1}
          dir="auto"
          value={draft}
          placeholder={t("composer.placeholder")}
          aria-label={t("composer.label", { name: title })}
          aria-invalid={len.tooLong || undefined}
          onChange={onChange}
          onKeyDown={onKeyDown}
          onSelect={(e) => setCaret(e.currentTarget.selectionStart ?? 0)}
          onPaste={onPaste}
        />
        <button type="button" className="ib" aria-label={t("composer.emoji")} aria-expanded={picker} onClick={() => setPicker((v) => !v)}><Smile size={20} /></button>
        {encrypted && !saved && !editing && <button type="button" className="ib" aria-label={t("composer.poll")} onClick={() => setPoll(true)}><Chart size={20} /></button>}
        {waiting && !editing ? (
          <button type="button" className="btn btn-primary cmp-send" disabled aria-label={t("mod.slowWait", { time: waitText(until! - now) })}>{waitText(until! - now)}</button>
        ) : (
          <span className="cmp-send-wrap">
            <button type="button" className="btn btn-primary cmp-send" disabled={!canSend} onClick={() => void send()}
              onContextMenu={(e) => { if (editing) return; e.preventDefault(); setMenu(true); }}
              onKeyDown={(e) => { if (!editing && (e.key === "ContextMenu" || (e.shiftKey && e.key === "F10"))) { e.preventDefault(); setMenu(true); } }}>
              {editing ? t("common.save") : t("composer.send")}
            </button>
            {menu && (
              <div className="cmp-menu" role="menu" onKeyDown={(e) => { if (e.key === "Escape") setMenu(false); }}>
                {!saved && <button type="button" role="menuitem" autoFocus onClick={() => { setMenu(false); void send({ silent: true }); }}>{t("chat.sendSilent")}</button>}
                <button type="button" role="menuitem" onClick={() => setMenu(false)}>{t("common.cancel")}</button>
              </div>
            )}
          </span>
        )}
      </div>
      {len.counter && <div className={len.tooLong ? "cmp-count cmp-count-bad" : "cmp-count"} role="status">{len.tooLong ? t("composer.tooLong") : t("composer.counter", { n: len.n })}</div>}
      <NewPollDialog open={poll} conversationId={chatId} onClose={() => setPoll(false)} />
    </div>
  );
}
