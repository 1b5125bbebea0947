export { callStore, mainCallStore, relayCallDevice } from "./store/call_store";
