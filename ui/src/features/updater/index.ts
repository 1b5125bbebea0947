export { updaterState } from "./store";
export { RequiredUpdateDialog, UpdateRow, UpdatesSection } from "./screen";
export { subscribeUpdater } from "./events";
