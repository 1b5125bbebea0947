// The chat state keeps every chat event: those that came together change it once.
import type { ChatEventRouter } from "../../../ipc/events";
import type { Unlisten } from "../../../ipc/bridge";
import { chatStore } from "./chat_store";

export function subscribeChat(router: ChatEventRouter): Unlisten {
  return router.onBatch((events) => chatStore.getState().applyAll(events));
}
