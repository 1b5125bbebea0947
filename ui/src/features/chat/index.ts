export {
  chatState, chatTitle, isChatEvent, matchesChatQuery, orderedChats, isGroupLike, compareChats, whenOpened, type ChatStore,
} from "./store/chat_store";
export { Avatar, PersonAvatar } from "./parts/avatar";
export { uploadedBytes } from "./store/chat_store";
export { typingIn, typingEnds, isBlocked, isContact } from "./store/chat_store";
export { viewState, e2eRequiredState } from "./store/view_store";
export { previewText } from "./parts/preview";
export {
  DIVIDER_OFFSET, FLASH_MS, JUMP_PAUSE_MS, LEAVE_MS, SENDING_CARRY_MS, TYPING_REFRESH_MS, anchorOf, carryPending, isAtBottom, scrolledToBottom,
  mentionsReadTo, openPlan, readableSpan, readTarget, readUpTo, replyQuote, rowShape, scrollMemory, showJump, shownPending, timelineRows, unreadMentions, unreadToFetch, wantsNewer, wantsOlder,
  type Quote, type Row,
} from "./parts/timeline_rules";
export { FIND_DELAY_MS, FIND_MIN, FIND_PAGE, FIND_PREFETCH, localFind } from "./parts/find_rules";
export { subscribeChat } from "./store/events";
export { sameChatFrame, sameListing, sameMemberNames, useChatFrame, useListedChats, useMemberNames } from "./store/steady_entry";
