export { activeStatus, statusExpiry, quickPicks, clearAfterChoices, type ClearAfter } from "./status";
export { normalizeUsername, usernameProblem, usernameNoticeState, onUsernameChanged, ownChange } from "./username";
export { StatusEditor, StatusEmoji, StatusLine, clearStatus } from "./status_view";
export { UsernameRow, UsernameEditor, UsernameAdminNotice, useUsernameCheck } from "./username_view";
export { PhotoPicker, usePhotoActions } from "./photo_picker";
export { PersonExtras } from "./person_extras";
export { AccountMenu } from "./account_menu";
export { subscribeProfile } from "./events";
