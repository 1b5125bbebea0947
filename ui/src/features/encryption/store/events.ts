// Held, missed, lost and new-computer notices of the encryption engine.
import type { ChatEventRouter } from "../../../ipc/events";
import type { Unlisten } from "../../../ipc/bridge";
import { currentLang, translate } from "../../../i18n/i18n";
import { toastState } from "../../toast";
import { encryptionStore } from "./encryption_store";

export function subscribeEncryption(router: ChatEventRouter): Unlisten {
  const subs = [
    router.on("encryption_held", (e) => encryptionStore.getState().setHeld(e.conversation_id, e.code)),
    // Only the core's word that what waited in the chat was read lifts the mark: a line
    // of the service (a missed call, a membership note) or another member's text says
    // nothing of the items held back for a new code.
    router.on("encryption_released", (e) => encryptionStore.getState().clearHeld(e.conversation_id)),
    router.on("encryption_missed", (e) => encryptionStore.getState().addMissed(e.conversation_id, e)),
    router.on("computer_added", () => toastState.now().show("ok", translate(currentLang(), "e2e.computerAdded"))),
    router.on("encryption_lost", (e) => {
      encryptionStore.getState().setLost(e.code);
      void encryptionStore.getState().load();
    }),
  ];
  return () => subs.forEach((u) => u());
}
