export { authState, type AuthPhase } from "./store/auth_store";
export { passwordLengthOk } from "./parts/rules";
