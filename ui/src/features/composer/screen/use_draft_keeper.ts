// The composer's draft on the service: saved 2000 ms after the last change and when the
// chat is left (switching chats), the composer closes, the page hides or the window
// closes; taken back when the chat opens, replaced by a draft another session wrote;
// encrypted chats only ever send the empty draft to the service: their drafts are kept
// by the program on this computer, and come back from there.
import { useEffect, useRef } from "react";
import type { ConversationSummary } from "../../../ipc/types";
import { chatApi } from "../../../ipc/api";
import type { Message } from "../../message";
import { chatState } from "../../chat";
import { CLOSING_EVENT } from "../../../ui/frame";
import { composerStore } from "../store/composer_store";
import { DRAFT_SAVE_MS, EMPTY_DRAFT, draftToTake, isEmptyDraft, reportedDraft, shouldSave, type DraftTriple } from "../parts/draft_rules";
import { boxDraft, countedReported, draftsKeptHere, keptDrafts } from "../store/draft_memory";

// A reply target whose message is not loaded yet is held (and shown) until it is. A draft
// the service reported is remembered as the last saved or taken; one kept on this
// computer is not (the service never had it).
function put(chatId: string, d: DraftTriple, reply: Message | undefined, fromService = true) {
  const s = composerStore.getState();
  s.setDraft(chatId, d.text);
  if (reply) s.reply(reply, d.reply_quote);
  else if (d.reply_to_id) s.hold(chatId, { id: d.reply_to_id, quote: d.reply_quote });
  else s.cancel(chatId);
  if (fromService) keptDrafts.set(chatId, d);
}

function loadedMessage(chatId: string, id: string | null): Message | undefined {
  if (!id) return undefined;
  return (chatState.now().timelines[chatId]?.messages ?? []).find((m) => m.id === id);
}

export function useDraftKeeper({ chatId, entry, encrypted, editing, draft, replyId, quote }: {
  chatId: string; entry?: ConversationSummary; encrypted: boolean; editing: boolean;
  draft: string; replyId: string | undefined; quote: string | null | undefined;
}) {
  // The composer stays while the chats change: each chat's facts as it last drew them,
  // so the save as a chat is left reads that chat's and not the next one's.
  const factsOf = useRef(new Map<string, { encrypted: boolean; editing: boolean; entry?: ConversationSummary }>());
  factsOf.current.set(chatId, { encrypted, editing, entry });
  const facts = { get current() { return factsOf.current.get(chatId)!; } };
  // The box's draft; while a reply target is held back, the box holds that reply too.
  const boxOf = boxDraft;

  const save = (id: string) => {
    const f = factsOf.current.get(id);
    if (!f) return;
    const { encrypted: enc, editing: ed, entry: e } = f;
    const d = boxOf(id);
    if (!e) return;
    if (enc) {
      if (!ed) draftsKeptHere.keep(id, d);
      return;
    }
    if (!shouldSave(d, countedReported(id, e.draft), { encrypted: enc, editing: ed })) return;
    keptDrafts.set(id, d);
    chatApi.saveDraft(id, d).catch(() => undefined);
  };

  // An encrypted chat's copy on the service goes, at opening and whenever one is
  // reported while the composer is shown (or the chat turns out to count as encrypted).
  const reported = chatState.use((s) => { const d = s.conversations[chatId]?.draft; return d ? JSON.stringify(d) : null; });
  const wiped = useRef<string | null>(null);
  useEffect(() => {
    if (!encrypted || !reported) return;
    const key = `${chatId} ${reported}`;
    if (wiped.current === key) return;
    wiped.current = key;
    chatApi.saveDraft(chatId, EMPTY_DRAFT).catch(() => undefined);
  }, [encrypted, reported, chatId]);

  // on open: a plain chat takes the reported draft
  useEffect(() => {
    const e = facts.current.entry;
    if (!e || facts.current.encrypted) return;
    if (facts.current.editing) return;
    const take = draftToTake(boxDraft(chatId), countedReported(chatId, e.draft), keptDrafts.get(chatId));
    if (!take) return;
    put(chatId, take, loadedMessage(chatId, take.reply_to_id));
    // once per opening of the chat
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [chatId]);

  // on open: an encrypted chat whose box is empty takes the draft kept on this computer
  useEffect(() => {
    if (!encrypted) return;
    let gone = false;
    draftsKeptHere.read().then(() => {
      const d = draftsKeptHere.get(chatId);
      if (gone || !d || isEmptyDraft(d) || !isEmptyDraft(boxDraft(chatId)) || facts.current.editing) return;
      put(chatId, d, loadedMessage(chatId, d.reply_to_id), false);
    }).catch(() => undefined);
    return () => { gone = true; };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [chatId, encrypted]);

  useEffect(() => {
    const take = () => {
      const held = composerStore.getState().heldReply[chatId];
      const m = held && loadedMessage(chatId, held.id);
      if (m) composerStore.getState().reply(m, held.quote);
    };
    take();
    return chatState.follow(take);
  }, [chatId]);

  // 2000 ms after the last change, and at once when the chat is left or the composer closes
  // (the chat the draft was first drawn in is not a change of it)
  const drawnIn = useRef<string | null>(null);
  useEffect(() => {
    if (drawnIn.current !== chatId) { drawnIn.current = chatId; return; }
    const id = chatId;
    const timer = setTimeout(() => save(id), DRAFT_SAVE_MS);
    return () => clearTimeout(timer);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [draft, replyId, quote, chatId]);
  useEffect(() => {
    const id = chatId;
    // The page going away (or the window closing) does not wait for the timer.
    const flush = () => save(id);
    const onHidden = () => { if (document.visibilityState === "hidden") flush(); };
    window.addEventListener("pagehide", flush);
    window.addEventListener(CLOSING_EVENT, flush);
    document.addEventListener("visibilitychange", onHidden);
    return () => {
      window.removeEventListener("pagehide", flush);
      window.removeEventListener(CLOSING_EVENT, flush);
      document.removeEventListener("visibilitychange", onHidden);
      save(id);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [chatId]);

  // a draft another session wrote, for this chat
  const elsewhere = chatState.use((s) => s.draftsFromElsewhere[chatId]);
  const seen = useRef({ chat: chatId, n: elsewhere?.n ?? 0 });
  useEffect(() => {
    if (seen.current.chat !== chatId) { seen.current = { chat: chatId, n: elsewhere?.n ?? 0 }; return; }
    if (!elsewhere || elsewhere.n === seen.current.n) return;
    seen.current.n = elsewhere.n;
    if (facts.current.encrypted || facts.current.editing) return;
    if (!keptDrafts.untouched(chatId, boxOf(chatId))) return;
    const d = reportedDraft(elsewhere.draft);
    put(chatId, d, loadedMessage(chatId, d.reply_to_id));
  }, [elsewhere, chatId]);
}
