export { nextMuteEnd, panelOrder, stepChat, stepChatFilter, unreadTotal, visibleChatList, type ChatFilter } from "./store/chat_list";
export { pickChatState } from "./store/pick_chat_store";
export { Sidebar } from "./screen/sidebar";
