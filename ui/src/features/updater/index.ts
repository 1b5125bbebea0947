export { updaterStore } from "./store";
export { RequiredUpdateDialog, UpdateRow, UpdatesSection } from "./screen";
