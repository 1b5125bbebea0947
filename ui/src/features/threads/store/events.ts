// The open thread follows every chat event of its chat.
import type { ChatEventRouter } from "../../../ipc/events";
import type { Unlisten } from "../../../ipc/bridge";
import { threadStore } from "./thread_store";

export function subscribeThreads(router: ChatEventRouter): Unlisten {
  return router.onEvery((e) => threadStore.getState().apply(e));
}
