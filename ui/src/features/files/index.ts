export { FileCard, MessageFiles, GenericFileCard, InlineImage, VoicePlayer, ProgressBar, FileIcon } from "./screen/file_cards";
export { PendingFiles, pendingAsMedia } from "./screen/pending_files";
export { useFileActions } from "./screen/file_actions";
export { percentText, cardKind, badReasonKey, albumShares, activeTile, barFill, refusalNotice, splitPasted, type RefusedFile } from "./parts/file_rules";
