export { MembershipDialogs, DeleteChatDialog } from "./screen/dialogs";
export { membershipDialogsState, type MembershipDialog } from "./store/dialogs";
export * from "./parts/rules";
export { useWhen } from "./screen/when";
export { DeleteMessagesDialog, deleteMessagesState } from "./screen/delete_messages";
export { deletableForEveryone, deletePlan, deleteBody, deleteSets } from "./parts/delete_messages";
export { subscribeMembership } from "./events";
export { RemovedRows } from "./screen/removed_rows";
export { removedNoticesState, type RemovedNotice } from "./store/removed";
