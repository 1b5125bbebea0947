// Which messages may go for everyone, and what the delete dialog says and sends.
import type { Message } from "../../../ipc/types";

export interface DeleteFacts { me: string; saved: boolean; windowSeconds: number; canModerate: boolean; now?: number }

export function deletableForEveryone(m: Message, f: DeleteFacts): boolean {
  if (m.deleted_at || m.kind === "system") return false;
  if (m.sender_id === f.me) {
    if (f.saved || f.windowSeconds <= 0) return true;
    const at = Date.parse(String(m.created_at ?? ""));
    return !Number.isNaN(at) && at + f.windowSeconds * 1000 > (f.now ?? Date.now());
  }
  return f.canModerate && !f.saved;
}

export interface DeletePlan {
  candidates: Message[]; othersCandidate: boolean; showBox: boolean; boxDefault: boolean;
}

export function deletePlan(list: Message[], f: DeleteFacts): DeletePlan {
  const candidates = list.filter((m) => deletableForEveryone(m, f));
  const othersCandidate = candidates.some((m) => m.sender_id !== f.me);
  const showBox = !f.saved && candidates.length > 0;
  return { candidates, othersCandidate, showBox, boxDefault: !othersCandidate };
}

export type BodyText = { key: string; params?: Record<string, number> };

export function deleteBody(list: Message[], plan: DeletePlan, forEveryone: boolean, saved: boolean): BodyText {
  if (saved) return { key: "chat.deleteSoloBody" };
  const one = list.length === 1;
  if (forEveryone && plan.candidates.length === list.length) return { key: one ? "chat.deleteBody" : "chat.deleteManyBody" };
  if (forEveryone) {
    const params = { n: plan.candidates.length, rest: list.length - plan.candidates.length };
    return { key: plan.othersCandidate ? "chat.deleteSomeForEveryoneAdmin" : "chat.deleteSomeForEveryone", params };
  }
  return { key: one ? "chat.deleteForMeBody" : "chat.deleteManyForMeBody" };
}

/** The ids to delete for everyone and the ids to hide for the user alone. */
export function deleteSets(list: Message[], plan: DeletePlan, forEveryone: boolean): { everyone: string[]; me: string[] } {
  const ids = new Set(forEveryone ? plan.candidates.map((m) => m.id) : []);
  return { everyone: list.filter((m) => ids.has(m.id)).map((m) => m.id), me: list.filter((m) => !ids.has(m.id)).map((m) => m.id) };
}
