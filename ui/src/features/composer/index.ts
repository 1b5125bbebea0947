export { composerState } from "./store/composer_store";
export { clearDraftCaches, draftsKeptHere, keptDraftTexts } from "./store/draft_memory";
export { forgetUnsentVoice } from "./store/unsent_voice";
export { fileLimitsState, maxFileBytes } from "./store/file_limits_store";
export { useSlowMode } from "./screen/use_slow_mode";
export { Composer, type StickerTabs, type StickerSide } from "./screen/composer";
export { EmojiPicker } from "./screen/emoji_picker";
export { StagedTray, DropOverlay } from "./screen/staged_tray";
export { subscribeComposer } from "./store/events";
