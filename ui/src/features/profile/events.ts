// A username changed on another device or by an administrator.
import type { ChatEventRouter } from "../../ipc/events";
import type { Unlisten } from "../../ipc/bridge";
import { currentLang, translate } from "../../i18n/i18n";
import { onUsernameChanged } from "./username";

export function subscribeProfile(router: ChatEventRouter): Unlisten {
  return router.on("username_changed", (e) =>
    onUsernameChanged(e, (name) => translate(currentLang(), "username.changedElsewhere", { name })));
}
