// The composer's draft on the service: saved 2000 ms after the last change and when the
// composer closes (switching chats), taken back when the chat opens, replaced by a draft
// another session wrote; encrypted chats only ever send the empty draft.
import { useEffect, useRef } from "react";
import type { ConversationSummary } from "../../../ipc/types";
import { chatApi } from "../../../ipc/api";
import type { Message } from "../../message";
import { chatState } from "../../chat";
import { composerStore } from "../store/composer_store";
import { DRAFT_SAVE_MS, EMPTY_DRAFT, draftToTake, reportedDraft, shouldSave, type DraftTriple } from "../parts/draft_rules";
import { boxDraft, countedReported, keptDrafts } from "../store/draft_memory";

function put(chatId: string, d: DraftTriple, reply: Message | undefined) {
  const s = composerStore.getState();
  s.setDraft(chatId, d.text);
  if (reply) s.reply(reply, d.reply_quote);
  else s.cancel(chatId);
  keptDrafts.set(chatId, d);
}

function loadedMessage(chatId: string, id: string | null): Message | undefined {
  if (!id) return undefined;
  return (chatState.now().timelines[chatId]?.messages ?? []).find((m) => m.id === id) as unknown as Message | undefined;
}

export function useDraftKeeper({ chatId, entry, encrypted, editing, draft, replyId, quote }: {
  chatId: string; entry?: ConversationSummary; encrypted: boolean; editing: boolean;
  draft: string; replyId: string | undefined; quote: string | null | undefined;
}) {
  const facts = useRef({ encrypted, editing, entry });
  facts.current = { encrypted, editing, entry };
  // a reply target not loaded yet, set once its message is
  const heldReply = useRef<DraftTriple | null>(null);

  const save = () => {
    const { encrypted: enc, editing: ed, entry: e } = facts.current;
    const d = boxDraft(chatId);
    if (!e) return;
    if (!shouldSave(d, countedReported(chatId, e.draft), { encrypted: enc, editing: ed })) return;
    keptDrafts.set(chatId, d);
    chatApi.saveDraft(chatId, d).catch(() => undefined);
  };

  // on open: the encrypted chat's copy on the service goes; a plain chat takes the reported draft
  useEffect(() => {
    const e = facts.current.entry;
    if (!e) return;
    if (facts.current.encrypted) {
      if (e.draft) chatApi.saveDraft(chatId, EMPTY_DRAFT).catch(() => undefined);
      return;
    }
    if (facts.current.editing) return;
    const take = draftToTake(boxDraft(chatId), countedReported(chatId, e.draft), keptDrafts.get(chatId));
    if (!take) return;
    const reply = loadedMessage(chatId, take.reply_to_id);
    if (take.reply_to_id && !reply) heldReply.current = take;
    put(chatId, take, reply);
    // once per opening of the chat
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [chatId]);

  useEffect(() => {
    if (!heldReply.current) return;
    return chatState.follow((s) => {
      const held = heldReply.current;
      if (!held) return;
      const m = (s.timelines[chatId]?.messages ?? []).find((x) => x.id === held.reply_to_id) as unknown as Message | undefined;
      if (!m) return;
      heldReply.current = null;
      if (!composerStore.getState().editing[chatId]) composerStore.getState().reply(m, held.reply_quote);
    });
  }, [chatId]);

  // 2000 ms after the last change, and at once when the composer closes
  const first = useRef(true);
  useEffect(() => {
    if (first.current) { first.current = false; return; }
    const timer = setTimeout(save, DRAFT_SAVE_MS);
    return () => clearTimeout(timer);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [draft, replyId, quote]);
  // eslint-disable-next-line react-hooks/exhaustive-deps
  useEffect(() => () => save(), [chatId]);

  // a draft another session wrote, for this chat
  const elsewhere = chatState.use((s) => s.draftsFromElsewhere[chatId]);
  const seen = useRef(elsewhere?.n ?? 0);
  useEffect(() => {
    if (!elsewhere || elsewhere.n === seen.current) return;
    seen.current = elsewhere.n;
    if (facts.current.encrypted || facts.current.editing) return;
    if (!keptDrafts.untouched(chatId, boxDraft(chatId))) return;
    const d = reportedDraft(elsewhere.draft);
    put(chatId, d, loadedMessage(chatId, d.reply_to_id));
  }, [elsewhere, chatId]);
}
