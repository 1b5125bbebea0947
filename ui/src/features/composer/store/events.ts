// The edit window the service allows can change while the program runs.
import type { ChatEventRouter } from "../../../ipc/events";
import type { Unlisten } from "../../../ipc/bridge";
import { fileLimitsStore } from "./file_limits_store";

export function subscribeComposer(router: ChatEventRouter): Unlisten {
  return router.on("limits", (e) => fileLimitsStore.getState().changed(e.edit_window_seconds));
}
