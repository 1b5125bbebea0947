import { errorKey, translate, currentLang } from "../../../i18n/i18n";
import { errorCode } from "../../../ipc/invoke";
import { toastState } from "../../toast";

/** The error notice of a failed command, by its code ("client.ipc" when it has none). */
export function show_failure(e: unknown): void {
  toastState.now().show("error", translate(currentLang(), errorKey(errorCode(e))));
}
