// Telling a message request made to this account from one it made.
import type { ConversationSummary } from "../../../ipc/types";

let ownUserId: string | undefined;

/** Set by the main shell whenever it renders for a signed-in account. */
export function setOwnUserId(id: string | undefined): void { ownUserId = id; }

export function isIncomingRequest(c: Pick<ConversationSummary, "request">): boolean {
  return !!c.request && c.request.by_user_id !== ownUserId;
}

export function isOutgoingRequest(c: Pick<ConversationSummary, "request">): boolean {
  return !!c.request && ownUserId !== undefined && c.request.by_user_id === ownUserId;
}

export function ownUserIdNow(): string | undefined { return ownUserId; }
