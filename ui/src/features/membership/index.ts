export { InfoPanel } from "./screen/info_panel";
export { MembershipDialogs, DeleteChatDialog } from "./screen/dialogs";
export { membershipDialogs, type MembershipDialog } from "./store/dialogs";
export * from "./parts/rules";
