// What the draft keeper remembers per chat beyond the box: the draft last saved or taken
// (whether the user changed the box since), the reported draft a send made stale, and
// the drafts of encrypted chats the program keeps in its encrypted database.
import { create } from "zustand";
import type { Draft } from "../../../ipc/types";
import { chatApi } from "../../../ipc/api";
import { chatState } from "../../chat";
import { EMPTY_DRAFT, composerDraft, isEmptyDraft, reportedDraft, sameDraft, type DraftTriple } from "../parts/draft_rules";
import { MAX_CHARS } from "../parts/composer_rules";
import { countCodePoints } from "../../../ui/format";
import { storeFace } from "../../../ui/store";
import { composerStore } from "./composer_store";

const kept = new Map<string, DraftTriple>();
const sentOver = new Map<string, Draft | null>();
// Encrypted chats' drafts never go to the service: the program keeps them on this
// computer. The last kept per chat, and the read of those kept before (once a session).
const keptHere = new Map<string, DraftTriple>();
let readBack: Promise<void> | null = null;
// Their texts for the chat list's rows, which show a kept draft before its chat opens.
const keptTexts = create<{ texts: Record<string, string> }>(() => ({ texts: {} }));
export const keptDraftTexts = storeFace(keptTexts);
const showKept = () => keptTexts.setState({ texts: Object.fromEntries([...keptHere].map(([id, d]) => [id, d.text])) });

function keptRows(list: unknown): [string, DraftTriple][] {
  if (!Array.isArray(list)) return [];
  const rows: [string, DraftTriple][] = [];
  for (const r of list as { conversation_id?: unknown; text?: unknown; reply_to_id?: unknown; reply_quote?: unknown }[]) {
    if (!r || typeof r.conversation_id !== "string" || typeof r.text !== "string") continue;
    const reply = typeof r.reply_to_id === "string" ? r.reply_to_id : null;
    rows.push([r.conversation_id, composerDraft(r.text, reply, typeof r.reply_quote === "string" ? r.reply_quote : null)]);
  }
  return rows;
}

export const draftsKeptHere = {
  /** The drafts kept before, read once; a failed read is tried again next time. */
  read(): Promise<void> {
    if (!readBack) {
      const reading = chatApi.keptDrafts().then((list) => {
        for (const [id, d] of keptRows(list)) if (!keptHere.has(id)) keptHere.set(id, d);
        showKept();
      }).catch(() => { if (readBack === reading) readBack = null; });
      readBack = reading;
    }
    return readBack;
  },
  get: (chatId: string): DraftTriple | undefined => keptHere.get(chatId),
  /** Keeps the box's draft of an encrypted chat when it changed; the empty one forgets it. */
  keep(chatId: string, d: DraftTriple): void {
    if (sameDraft(d, keptHere.get(chatId) ?? EMPTY_DRAFT)) return;
    if (countCodePoints(d.text) > MAX_CHARS) return;
    keptHere.set(chatId, d);
    showKept();
    chatApi.keepDraft(chatId, d).catch(() => undefined);
  },
};

export function boxDraft(chatId: string): DraftTriple {
  const s = composerStore.getState();
  const held = s.heldReply[chatId];
  if (!s.replyTo[chatId] && held) return composerDraft(s.drafts[chatId] ?? "", held.id, held.quote);
  return composerDraft(s.drafts[chatId] ?? "", s.replyTo[chatId]?.id, s.replyQuote[chatId]);
}

export const keptDrafts = {
  get: (chatId: string) => kept.get(chatId),
  set: (chatId: string, d: DraftTriple) => { kept.set(chatId, d); },
  /** The box still holds what was last saved or taken (an unknown chat holds nothing). */
  untouched: (chatId: string, box: DraftTriple) => sameDraft(box, kept.get(chatId) ?? EMPTY_DRAFT),
};

// Each change of the chat's summary brings a new copy of the same draft: compared by its
// fields, the time of its saving included, so a draft saved again counts anew.
function sameReported(a: Draft | null, b: Draft | null): boolean {
  if (!a || !b) return a === b;
  return a.text === b.text && a.reply_to_id === b.reply_to_id && a.reply_quote === b.reply_quote &&
    a.thread_root_id === b.thread_root_id && a.updated_at === b.updated_at;
}

/** The service's draft of the chat as the keeper counts it: empty after a send, until
 * the service reports another. */
export function countedReported(chatId: string, d: Draft | null | undefined): DraftTriple {
  if (sentOver.has(chatId) && sameReported(sentOver.get(chatId) ?? null, d ?? null)) return EMPTY_DRAFT;
  return reportedDraft(d);
}

/** A sent message leaves the chat's draft empty. The answer: whether a draft was saved or
 * reported before, whose copy the chat state may still hold (see `clearSentDraft`). */
export function countDraftSent(chatId: string): boolean {
  const before = kept.get(chatId);
  const reported = chatState.now().conversations[chatId]?.draft ?? null;
  kept.set(chatId, EMPTY_DRAFT);
  sentOver.set(chatId, reported);
  return (!!before && !isEmptyDraft(before)) || !isEmptyDraft(reportedDraft(reported));
}

/** After a send went out: the service dropped the chat's draft, but the copy the chat
 * state keeps (and a save still under way) would bring the text back, to this chat's box
 * and to the next start's. The empty draft says so, unless something new was typed. */
export function clearSentDraft(chatId: string, hadDraft: boolean): void {
  if (!hadDraft || !isEmptyDraft(boxDraft(chatId))) return;
  chatApi.saveDraft(chatId, EMPTY_DRAFT).catch(() => undefined);
}

/** A draft another session wrote for a chat that is not open: a box that still holds
 * what was saved or taken (or nothing) is emptied, so the chat shows the new draft on opening. */
export function dropStaleBox(chatId: string): void {
  const box = boxDraft(chatId);
  if (!keptDrafts.untouched(chatId, box) && !isEmptyDraft(box)) return;
  composerStore.getState().setDraft(chatId, "");
  composerStore.getState().cancel(chatId);
  kept.delete(chatId);
}

/** At sign-out: the boxes and everything remembered of them. */
export function clearDraftCaches(): void {
  composerStore.setState({ drafts: {} });
  kept.clear();
  sentOver.clear();
  keptHere.clear();
  keptTexts.setState({ texts: {} });
  readBack = null;
}
