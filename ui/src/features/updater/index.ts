export { updaterStore } from "./store/updater_store";
