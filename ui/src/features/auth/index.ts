export { AuthStore, type AuthPhase } from "./store/auth_store";
