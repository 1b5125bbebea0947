// What the draft keeper compares: the composer's draft as the service keeps it, and when
// a draft is saved, taken into the box or left alone.
import type { Draft } from "../../../ipc/types";
import { countCodePoints } from "../../../ui/format";
import { MAX_CHARS } from "./composer_rules";

export const DRAFT_SAVE_MS = 2000;

export interface DraftTriple { text: string; reply_to_id: string | null; reply_quote: string | null }

export const EMPTY_DRAFT: DraftTriple = { text: "", reply_to_id: null, reply_quote: null };

/** The composer's draft: blank text counts as "", a quote only with its reply target. */
export function composerDraft(text: string, replyId: string | null | undefined, quote: string | null | undefined): DraftTriple {
  const reply = replyId ?? null;
  return { text: text.trim() ? text : "", reply_to_id: reply, reply_quote: reply ? quote ?? null : null };
}

/** The service's draft of a chat as a triple (none is the empty one). */
export function reportedDraft(d: Draft | null | undefined): DraftTriple {
  if (!d) return EMPTY_DRAFT;
  return composerDraft(d.text, d.reply_to_id, d.reply_quote);
}

export function sameDraft(a: DraftTriple, b: DraftTriple): boolean {
  return a.text === b.text && a.reply_to_id === b.reply_to_id && a.reply_quote === b.reply_quote;
}

export function isEmptyDraft(d: DraftTriple): boolean {
  return d.text === "" && d.reply_to_id === null;
}

/** Whether the keeper sends this draft: a plain chat, no edit under way, a change from
 * what the service has, and no more than the longest message. */
export function shouldSave(d: DraftTriple, reported: DraftTriple, o: { encrypted: boolean; editing: boolean }): boolean {
  if (o.encrypted || o.editing) return false;
  if (sameDraft(d, reported)) return false;
  return countCodePoints(d.text) <= MAX_CHARS;
}

/** On opening a plain chat: the reported draft to take into the box, or null to keep
 * what the box holds. */
export function draftToTake(box: DraftTriple, reported: DraftTriple, kept: DraftTriple | undefined): DraftTriple | null {
  if (isEmptyDraft(reported)) return null;
  if (box.text === "" && box.reply_to_id === null) return reported;
  if (kept && sameDraft(box, kept) && !sameDraft(reported, kept)) return reported;
  return null;
}
