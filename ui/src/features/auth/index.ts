export { authState, type AuthPhase } from "./store/auth_store";
export { passwordLengthOk } from "./parts/rules";
export { KeyringBanner } from "./screen/keyring_banner";
export { useKeyringState } from "./parts/keyring";
