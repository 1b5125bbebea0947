// The info panel beside the open chat: the chat's settings, rules and members, its shared
// content, and of a direct chat the person's entries.
export { InfoSlot } from "./screen/info_slot";
export { InfoPanel } from "./screen/info_panel";
