export { threadState, reduceThread, mergeReplies, type OpenThread } from "./store/thread_store";
export { ThreadPanel } from "./screen/thread_panel";
export { ThreadsView } from "./screen/threads_view";
export { ThreadsButton } from "./screen/threads_button";
export * from "./parts/rules";
export { ThreadBar, RepliedInLink, hasNewReplies } from "./screen/thread_bar";
export { ReceiptsPanel, receiptsState } from "./screen/receipts_panel";
export { applyPage, applyNewReaders, emptyReceipts } from "./parts/receipts";
export { subscribeThreads } from "./store/events";
