export { composerStore, clearDraftCaches } from "./store/composer_store";
export { fileLimitsStore } from "./store/file_limits_store";
export { Composer } from "./screen/composer";
export { EmojiPicker } from "./screen/emoji_picker";
