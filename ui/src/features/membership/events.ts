// A group the user was taken out of goes from the list at once: the line that says who
// did it stays in its place in the list, until she has seen it or is added back.
import type { ChatEventRouter } from "../../ipc/events";
import type { Unlisten } from "../../ipc/bridge";
import type { ChatEvent } from "../../ipc/contract.gen";
import type { ConversationSummary } from "../../ipc/types";
import { currentLang, translate } from "../../i18n/i18n";
import { chatState, chatTitle } from "../chat";
import { ownUserIdNow } from "../people";
import { removedBy } from "./parts/rules";
import { removedNoticesState } from "./store/removed";

/** Runs before the chat state takes the batch: the chat and its last line are still there. */
export function subscribeMembership(router: ChatEventRouter): Unlisten {
  return router.onBatch((events) => {
    const me = ownUserIdNow();
    if (!me) return;
    // what the batch itself said of each chat before it went
    const latest = new Map<string, ConversationSummary>();
    for (const e of events as readonly ChatEvent[]) {
      if (e.kind === "conversation") {
        latest.set(e.item.id, e.item);
        // back in the chat: the line that she was taken out is no news any more
        removedNoticesState.now().dismiss(e.item.id);
      }
      if (e.kind !== "conversation_removed") continue;
      const s = chatState.now();
      const entry = latest.get(e.id) ?? s.conversations[e.id];
      const by = entry && removedBy(entry.last_message, me);
      if (!entry || !by) continue;
      const lang = currentLang();
      const member = s.details[e.id]?.members.find((m) => m.user.id === by)?.user ?? s.people[by];
      removedNoticesState.now().add({
        id: e.id, title: chatTitle(entry, translate(lang, "chat.unnamed"), translate(lang, "chat.saved")), by: member?.display_name ?? null,
      });
    }
  });
}
