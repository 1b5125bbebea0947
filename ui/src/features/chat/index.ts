export {
  chatStore, chatTitle, isChatEvent, matchesChatQuery, orderedChats, isGroupLike, compareChats,
  type ChatStore,
} from "./store/chat_store";
export { threadStore } from "./store/thread_store";
export { Avatar } from "./parts/avatar";
export { ChatPane } from "./screen/chat_pane";
export { Welcome } from "./screen/welcome";
export { uploadedBytes } from "./store/chat_store";
export { typingIn, isBlocked } from "./store/chat_store";
export { viewStore, e2eRequiredStore } from "./store/view_store";
export { previewText } from "./parts/preview";
