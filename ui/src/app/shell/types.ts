// The shell's own state that its parts read between renders.
import type { ConversationSummary } from "../../ipc/types";
import type { ChatStore } from "../../features/chat";
import type { ChatFilter } from "../../features/chat_list";

export type View = "chats" | "settings";
export interface NewChat { mode: "chat" | "group"; query?: string; n: number }

/** The latest render's values, for window listeners set up once. */
export interface ShellNow {
  view: View; openId: string | null; info: boolean; filter: ChatFilter; folders: ChatStore["folders"];
  /** The chats in the panel's order, worked out when a key asks for them. */
  visible(): ConversationSummary[];
}
