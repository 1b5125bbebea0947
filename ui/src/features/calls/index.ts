export { callStore } from "./store/call_store";
