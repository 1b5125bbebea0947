// A scheduled message the program could not send.
import type { ChatEventRouter } from "../../ipc/events";
import type { Unlisten } from "../../ipc/bridge";
import { currentLang, translate } from "../../i18n/i18n";
import { chatState, chatTitle } from "../chat";
import { toastState } from "../toast";

export function subscribeScheduled(router: ChatEventRouter): Unlisten {
  return router.on("scheduled_failed", (e) => {
    const lang = currentLang();
    const c = chatState.now().conversations[e.conversation_id];
    toastState.now().show("error", c
      ? translate(lang, "schedule.failedIn", { name: chatTitle(c, translate(lang, "chat.unnamed"), translate(lang, "chat.saved")) })
      : translate(lang, "schedule.failed"));
  });
}
