export { callStore } from "./store/call_store";
export { CallRoot } from "./screen/call_root";
