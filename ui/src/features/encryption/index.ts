import "./parts/encryption.css";
export {
  encryptionStore, isEncryptedChat, normalizeWords, pickCheckPositions, type E2eStatus,
} from "./store/encryption_store";
export { messageSelection, selectedIn, trackSelection, type Selection } from "./store/message_selection";
export { ServerOffScreen } from "./screen/server_off";
export { EncryptionLostBanner } from "./screen/lost_banner";
export { SetupDialog } from "./screen/setup_dialog";
export { RecoverDialog } from "./screen/recover_dialog";
export { StartOverDialog } from "./screen/start_over_dialog";
export { AcceptKeyButton } from "./screen/accept_key";
export { useSignOutConfirm, EraseButton } from "./screen/sign_out";
export { E2eAutoPrompt } from "./screen/auto_prompt";
export { E2eSettingsSection } from "./screen/settings_section";
export { subscribeEncryption } from "./store/events";
