export { callStore, mainCallStore, relayCallDevice } from "./store/call_store";
export type { CallRecord, ChatLook } from "./store/window_store";
