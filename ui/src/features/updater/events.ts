// The service's policy names the lowest version it still serves.
import type { ChatEventRouter } from "../../ipc/events";
import type { Unlisten } from "../../ipc/bridge";
import { updaterStore } from "./store";

export function subscribeUpdater(router: ChatEventRouter): Unlisten {
  return router.on("policy", (e) => updaterStore.getState().require(e.desktop_min_version));
}
