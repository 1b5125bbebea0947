// The box at the bottom of the open chat: writing, replying, editing, mentions,
// emoji shortcodes and the picker, stickers, staged files, polls, the send menu with its
// schedule picker, the voice button and the draft kept on the service.
import { memo, useEffect, useRef, useState, type ReactNode } from "react";
import type { ConversationSummary, StagedFile } from "../../../ipc/types";
import { chatApi } from "../../../ipc/api";
import { useLang, useTranslator } from "../../../i18n/i18n";
import { isFuture } from "../../../ui/format";
import { isDialogOpen, matchesShortcut } from "../../../ui/keys";
import { Chart, Mic, Paperclip, Smile } from "../../../ui/icons";
import { NewPollDialog, insert_mention, type Message } from "../../message";
import { chatState, useMemberNames } from "../../chat";
import { SchedulePicker, mayScheduleIn } from "../../scheduled";
import { composerStore } from "../store/composer_store";
import { closeShortcode, countsEncrypted, enterAction, lengthState, linkPreviewsAllowed, previewUrl, pushRecent, slowModeApplies } from "../parts/composer_rules";
import { emojiDataNow, inTone, readRecent, readTone, writeRecent } from "../parts/emoji_data";
import { EmojiPicker } from "./emoji_picker";
import { StagedTray } from "./staged_tray";
import { useTextField } from "./use_text_field";
import { useSlowMode } from "./use_slow_mode";
import { useOffers, type Offer } from "./use_offers";
import { useSend } from "./use_send";
import { useAttach } from "./use_attach";
import { useDraftKeeper } from "./use_draft_keeper";
import { useLinkPreview } from "./use_link_preview";
import { EditBar, HeldReplyBar, LengthCounter, LinkBar, OfferList, PreviewCard, ReplyBar } from "./composer_bars";
import { useVoiceNote } from "./use_voice_note";
import { VoiceRow } from "./voice_row";
import { SendButton, SlowWait } from "./send_button";

const NO_FILES: StagedFile[] = [];

/** What the sticker tab of the emoji popover gets from the composer (the tab itself
 * belongs to the stickers, which the chat view hands in). */
export interface StickerSide {
  offer: boolean;
  chatId: string;
  slowModeWaiting(): boolean;
  takeReply(): string | null;
  slowModeApplies(): boolean;
  noteSend(): void;
  close(): void;
}
export type StickerTabs = (emoji: ReactNode, side: StickerSide) => ReactNode;

// Its props hold while messages arrive (the pane hands in the chat's frame), so it draws
// again only for its own changes.
export const Composer = memo(function Composer({ chatId, entry, me, e2eRequired = false, nameOf, stickerTabs }: {
  chatId: string; entry?: ConversationSummary; me?: string; e2eRequired?: boolean; nameOf?(id: string): string;
  stickerTabs?: StickerTabs;
}) {
  const t = useTranslator();
  const lang = useLang();
  const draft = composerStore((s) => s.drafts[chatId] ?? "");
  const reply = composerStore((s) => s.replyTo[chatId]);
  const quote = composerStore((s) => s.replyQuote[chatId]);
  const held = composerStore((s) => s.heldReply[chatId]);
  const editing = composerStore((s) => s.editing[chatId]);
  const staged = composerStore((s) => s.staged[chatId] ?? NO_FILES);
  const focusTick = composerStore((s) => s.focusTick);
  const dragOver = composerStore((s) => s.dragOver);
  const status = chatState.use((s) => s.status);
  // the members for the mention offers: the own read mark moving in the details, with every
  // message read here, leaves the composer as it is
  const details = useMemberNames(chatId);
  const [caret, setCaret] = useState(0);
  const [picker, setPicker] = useState(false);
  const [poll, setPoll] = useState(false);
  const [menu, setMenu] = useState(false);
  const [scheduling, setScheduling] = useState(false);
  const [removedUrl, setRemovedUrl] = useState<string | null>(null);
  // One composer serves every chat the pane shows: what is open in it belongs to the chat
  // it was opened in. The draft, reply, edit and files are kept per chat in the store.
  const [shownFor, setShownFor] = useState(chatId);
  if (shownFor !== chatId) {
    setShownFor(chatId);
    setCaret(0);
    setPicker(false);
    setPoll(false);
    setMenu(false);
    setScheduling(false);
    setRemovedUrl(null);
  }

  const kind = entry?.kind ?? "dm";
  const saved = kind === "saved";
  const encrypted = entry ? countsEncrypted(entry, e2eRequired) : false;
  const len = lengthState(draft);

  const { input, tall } = useTextField({ chatId, draft, editing, focusTick });
  // the reply target the send carries: the loaded message, else the draft's held one
  const target = reply ? { id: reply.id, quote } : held;
  useDraftKeeper({ chatId, entry, encrypted, editing: !!editing, draft, replyId: target?.id, quote: target?.quote });
  const { waiting, left, noteSend } = useSlowMode(chatId, entry?.moderation);
  const { mention, code, query, offers, mentionNote, active, setActive, setDismissed } = useOffers({ chatId, draft, caret, saved, kind, details, entry, me, lang });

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
    // shortcodes are the same in every language
    const data = emojiDataNow(lang) ?? emojiDataNow("en");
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
  const card = useLinkPreview(encrypted && !noPreview ? url : null);
  const { busy, send } = useSend({
    chatId, draft, staged, editing, target, len, waiting, noteSend, encrypted, saved, url, noPreview,
    clearRemovedUrl: () => setRemovedUrl(null), t,
  });
  const { attach, onPaste } = useAttach({ chatId, editing, t });

  const lastEditable = (): Message | null => {
    const list = chatState.now().timelines[chatId]?.messages ?? [];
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
      if (e.key === "Enter" || (e.key === "Tab" && !e.shiftKey)) { e.preventDefault(); pick(offers[active]); return; }
      if (e.key === "Escape") { e.preventDefault(); e.stopPropagation(); setDismissed(query!.start); return; }
    }
    if (e.key === "Enter") {
      const before = draft.slice(0, e.currentTarget.selectionStart ?? draft.length);
      if (enterAction(before, e) === "send") { e.preventDefault(); void send(); }
      return;
    }
    if (e.key === "Escape" && (target || editing)) { e.preventDefault(); e.stopPropagation(); composerStore.getState().cancel(chatId); return; }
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

  const title = entry ? (entry.title ?? entry.other_user?.display_name ?? "") : "";
  const replyName = reply ? (reply.sender_id === me ? t("chat.you") : nameOf?.(reply.sender_id) ?? "") : "";
  const canSend = !len.tooLong && !busy && (draft.trim() !== "" || (staged.length > 0 && !editing));
  const cancel = () => composerStore.getState().cancel(chatId);
  // a voice note answers what the box answers; of a held target the note needs its id only
  const voiceReply = reply ?? (held ? ({ id: held.id, conversation_id: chatId } as Message) : undefined);
  const voice = useVoiceNote({ chatId, saved, waiting, noteSend, reply: voiceReply, quote: target?.quote, clearReply: cancel, t });
  const recording = voice.state.recording;
  // The same keys start a note and finish it.
  const startVoice = () => { if (recording) void voice.finish(); else void voice.start(); };
  // mod+Shift+M, window-wide while no dialog is open and no message is edited
  const voiceKey = useRef(startVoice);
  voiceKey.current = startVoice;
  const editingNow = !!editing;
  useEffect(() => {
    if (editingNow) return;
    const onKey = (e: KeyboardEvent) => {
      if (!matchesShortcut(e, "m", true) || isDialogOpen()) return;
      e.preventDefault();
      voiceKey.current();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [editingNow]);

  return (
    <div className="composer" data-drag-over={dragOver ? "" : undefined} data-tall={tall ? "" : undefined}>
      {status === "offline" && <div className="cmp-note" role="status">{t("conn.keepTyping")}</div>}
      {editing && <EditBar editing={editing} cancel={cancel} t={t} />}
      {reply && !editing && <ReplyBar reply={reply} quote={quote} name={replyName} cancel={cancel} t={t} />}
      {!reply && held && !editing && <HeldReplyBar quote={held.quote} cancel={cancel} t={t} />}
      {url && !noPreview && !encrypted && <LinkBar url={url} remove={() => setRemovedUrl(url)} t={t} />}
      {url && !noPreview && encrypted && card !== null && <PreviewCard url={url} preview={card} remove={() => setRemovedUrl(url)} t={t} />}
      {!editing && <StagedTray chatId={chatId} />}
      {offers.length > 0 && <OfferList offers={offers} active={active} emoji={!!code} pick={pick} t={t} />}
      {mentionNote && <div className="cmp-offers cmp-offers-note" role="status" data-testid="mention-note">{t(mentionNote)}</div>}
      {picker && (() => {
        const close = () => { setPicker(false); input.current?.focus(); };
        const emoji = <EmojiPicker onPick={(e) => { insertEmoji(e); }} onClose={close} />;
        if (!stickerTabs) return emoji;
        return stickerTabs(emoji, {
          offer: !editing, chatId, close, noteSend,
          slowModeWaiting: () => waiting,
          slowModeApplies: () => slowModeApplies(entry?.moderation),
          takeReply: () => { const id = target?.id ?? null; cancel(); return id; },
        });
      })()}
      {voice.unsent && !recording ? <VoiceRow unsent state={voice.state} cancel={voice.discard} finish={voice.retry} t={t} />
        : recording ? <VoiceRow state={voice.state} cancel={voice.cancel} finish={() => void voice.finish()} t={t} /> : <div className="cmp-row">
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
        {!draft.trim() && !staged.length && !editing && (
          <button type="button" className="ib cmp-mic" aria-label={t("composer.recordVoice")} onClick={startVoice}><Mic size={20} /></button>
        )}
        {encrypted && !saved && !editing && <button type="button" className="ib" aria-label={t("composer.poll")} onClick={() => setPoll(true)}><Chart size={20} /></button>}
        {waiting && !editing ? <SlowWait left={left} t={t} /> : (
          <SendButton editing={!!editing} saved={saved} canSend={canSend} menu={menu} setMenu={setMenu}
            schedule={entry && mayScheduleIn(entry, e2eRequired) && canSend ? () => setScheduling(true) : undefined}
            send={() => void send()} sendSilent={() => void send({ silent: true })} t={t} />
        )}
      </div>}
      {len.counter && <LengthCounter len={len} t={t} />}
      <NewPollDialog open={poll} conversationId={chatId} onClose={() => setPoll(false)} />
      <SchedulePicker open={scheduling} reminder={saved} current={null} onClose={() => setScheduling(false)}
        onPick={(iso) => send({ send_at: iso })} />
    </div>
  );
});
