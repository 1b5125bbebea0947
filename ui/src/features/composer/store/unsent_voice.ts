// Voice notes whose staging or send failed, per chat: switching chats keeps each one
// (with its message id and staged token) until it is sent again or discarded there.
import { create } from "zustand";
import type { SendOptions } from "../../../ipc/types";
import type { Recording } from "../../message";

export interface UnsentVoice { out: Recording; options: SendOptions; clientMsgId: string; token: string | null; limited: boolean }

export const unsentVoice = create<{ notes: Record<string, UnsentVoice> }>(() => ({ notes: {} }));

export function keepUnsentVoice(chatId: string, note: UnsentVoice | null): void {
  const notes = { ...unsentVoice.getState().notes };
  if (note) notes[chatId] = note; else delete notes[chatId];
  unsentVoice.setState({ notes });
}

/** At sign-out: the notes are the account's. */
export function forgetUnsentVoice(): void {
  unsentVoice.setState({ notes: {} });
}
