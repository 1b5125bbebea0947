// The chat state keeps every chat event.
import type { ChatEventRouter } from "../../../ipc/events";
import type { Unlisten } from "../../../ipc/bridge";
import { chatStore } from "./chat_store";

export function subscribeChat(router: ChatEventRouter): Unlisten {
  return router.onEvery((e) => chatStore.getState().apply(e));
}
