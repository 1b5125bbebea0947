// The service's limits (the edit window, file and voice limits) can change while the
// program runs: each `limits` event reloads them. A draft written in another session
// empties a stale box of a chat that is not open.
import type { ChatEventRouter } from "../../../ipc/events";
import type { Unlisten } from "../../../ipc/bridge";
import { chatState } from "../../chat";
import { dropStaleBox } from "./draft_memory";
import { fileLimitsStore } from "./file_limits_store";

export function subscribeComposer(router: ChatEventRouter): Unlisten {
  const offs = [
    router.on("limits", (e) => fileLimitsStore.getState().changed(e.edit_window_seconds)),
    router.on("draft_from_elsewhere", (e) => {
      if (!e.thread_root_id && e.conversation_id !== chatState.now().openId) dropStaleBox(e.conversation_id);
    }),
  ];
  return () => offs.forEach((u) => u());
}
