// Which messages the user may delete for everyone, and what the deletion dialog does
// with a set of them.
import type { Message } from "../../../ipc/types";

export interface DeleteContext {
  ownId: string;
  saved: boolean;
  windowSeconds: number;
  now: number;
  canModerate: boolean;
}

export function canDeleteForEveryone(m: Message, c: DeleteContext): boolean {
  if (m.deleted_at || m.kind === "system") return false;
  if (m.sender_id === c.ownId) {
    if (c.saved || c.windowSeconds <= 0) return true;
    const at = Date.parse(m.created_at ?? "");
    return Number.isFinite(at) && at + c.windowSeconds * 1000 > c.now;
  }
  return c.canModerate && !c.saved;
}

export interface DeletePlan {
  deletable: Message[];
  othersIncluded: boolean;
  offered: boolean;
  tickedAtStart: boolean;
}

export function planDeletion(messages: Message[], c: DeleteContext): DeletePlan {
  const deletable = messages.filter((m) => canDeleteForEveryone(m, c));
  const othersIncluded = deletable.some((m) => m.sender_id !== c.ownId);
  return { deletable, othersIncluded, offered: !c.saved && deletable.length > 0, tickedAtStart: !othersIncluded };
}

/** The ids to delete for everyone and the ids to hide only for the user. */
export function splitDeletion(messages: Message[], plan: DeletePlan, forEveryone: boolean): { everyone: string[]; mine: string[] } {
  const everyone = forEveryone ? plan.deletable.map((m) => m.id) : [];
  const gone = new Set(everyone);
  return { everyone, mine: messages.filter((m) => !gone.has(m.id)).map((m) => m.id) };
}
