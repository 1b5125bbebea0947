export { CallRoot } from "./screen/call_root";
