export { encryptionStore } from "./store/encryption_store";
export { ServerOff } from "./screen/server_off";
