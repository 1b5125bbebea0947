export { nextMuteEnd, panelOrder, stepChat, stepChatFilter, unreadTotal, visibleChatList, type ChatFilter } from "./store/chat_list";
export { pickChatState } from "./store/pick_chat_store";
export { Sidebar } from "./screen/sidebar";
export { typingLine } from "./parts/row_line";
export { SendFilesTo, fileTargets } from "./screen/send_files_to";
