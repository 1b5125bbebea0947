import { create } from "zustand";
import type { ReportDraft, ReportReason } from "../../../ipc/types";
import type { Key } from "../../../i18n/i18n";
import { storeFace } from "../../../ui/store";

export interface BlockTarget { userId: string; name: string }
/** A message report when messageId is set, a person report when it is null. */
export interface ReportTarget {
  conversationId: string;
  messageId: string | null;
  userId: string;
  name: string;
  encrypted: boolean;
}

interface SafetyDialogsState {
  block: BlockTarget | null;
  report: ReportTarget | null;
  askBlock(target: BlockTarget): void;
  askReport(target: ReportTarget): void;
  close(): void;
}

/** At most one of the two dialogs is open: asking for one closes the other. */
export const safetyDialogs = create<SafetyDialogsState>((set) => ({
  block: null,
  report: null,
  askBlock: (block) => set({ block, report: null }),
  askReport: (report) => set({ report, block: null }),
  close: () => set({ block: null, report: null }),
}));

export const reportReasons: { value: ReportReason; key: Key }[] = [
  { value: "spam", key: "report.reason.spam" },
  { value: "harassment", key: "report.reason.harassment" },
  { value: "hate", key: "report.reason.hate" },
  { value: "violence", key: "report.reason.violence" },
  { value: "sexual", key: "report.reason.sexual" },
  { value: "child_safety", key: "report.reason.child_safety" },
  { value: "illegal", key: "report.reason.illegal" },
  { value: "other", key: "report.reason.other" },
];

export function reportDraft(target: ReportTarget, reason: ReportReason, note = "", block = false,
  contextIds?: string[]): ReportDraft {
  const comment = note.trim();
  const draft: ReportDraft = {
    conversation_id: target.conversationId,
    message_id: target.messageId,
    user_id: target.messageId ? null : target.userId,
    reason,
    comment: comment || null,
    block,
  };
  if (contextIds) draft.context_ids = contextIds;
  return draft;
}

/** One dialog per target: a new target gets a fresh dialog. */
export function reportTargetKey(target: ReportTarget): string {
  return `${target.conversationId}/${target.messageId ?? target.userId}`;
}
export const safetyDialogsState = storeFace(safetyDialogs);
