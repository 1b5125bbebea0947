// Held, lost and new-computer notices of the encryption engine.
import type { ChatEventRouter } from "../../../ipc/events";
import type { Unlisten } from "../../../ipc/bridge";
import { currentLang, translate } from "../../../i18n/i18n";
import { toastState } from "../../toast";
import { ownUserIdNow } from "../../people";
import { encryptionStore } from "./encryption_store";

export function subscribeEncryption(router: ChatEventRouter): Unlisten {
  const subs = [
    router.on("encryption_held", (e) => encryptionStore.getState().setHeld(e.conversation_id, e.code)),
    // Someone else's message read here, so the chat is no longer held. One that came in
    // unreadable is what the chat waits on: the mark, and the reason it gives, stay.
    router.on("messages", (e) => {
      if (!e.reset && e.messages.some((m) => m.sender_id !== ownUserIdNow() && m.kind !== "encrypted")) {
        encryptionStore.getState().clearHeld(e.conversation_id);
      }
    }),
    router.on("computer_added", () => toastState.now().show("ok", translate(currentLang(), "e2e.computerAdded"))),
    router.on("encryption_lost", (e) => {
      encryptionStore.getState().setLost(e.code);
      void encryptionStore.getState().load();
    }),
  ];
  return () => subs.forEach((u) => u());
}
