// The call store reads the call lines and chat changes out of the chat events.
import type { ChatEventRouter } from "../../../ipc/events";
import type { Unlisten } from "../../../ipc/bridge";
import { callStore } from "./call_store";

export function subscribeCalls(router: ChatEventRouter): Unlisten {
  return router.onEvery((e) => callStore.getState().onChat(e));
}
