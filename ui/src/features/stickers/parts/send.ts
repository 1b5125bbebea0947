// The composer's sticker action: one sticker sent as a message of its own.
import { currentLang, errorKey, translate } from "../../../i18n/i18n";
import { stickersApi } from "../../../ipc/api";
import { errorCode } from "../../../ipc/invoke";
import type { Sticker } from "../../message";
import { toastState } from "../../toast";

/** What the composer of the chat offers the action. */
export interface ComposerSide {
  chatId: string;
  slowModeWaiting(): boolean;
  /** The message being replied to, if any; clears the reply, quote and editing state. */
  takeReply(): string | null;
  /** Slow mode applies to this user (interval above 0, no right to moderate). */
  slowModeApplies(): boolean;
  noteSend(): void;
}

export async function sendStickerFromComposer(side: ComposerSide, sticker: Sticker): Promise<void> {
  if (side.slowModeWaiting()) return;
  const replyTo = side.takeReply();
  if (side.slowModeApplies()) side.noteSend();
  try {
    await stickersApi.send(side.chatId, crypto.randomUUID(), sticker.id, {
      reply_to_id: replyTo, reply_quote: null, silent: false, no_preview: false, send_at: null,
      thread_root_id: null, also_in_chat: false,
    });
  } catch (e) {
    toastState.now().show("error", translate(currentLang(), errorKey(errorCode(e))));
  }
}
