export { composerState, clearDraftCaches } from "./store/composer_store";
export { fileLimitsState } from "./store/file_limits_store";
export { Composer } from "./screen/composer";
export { EmojiPicker } from "./screen/emoji_picker";
export { StagedTray, DropOverlay } from "./screen/staged_tray";
export { subscribeComposer } from "./store/events";
