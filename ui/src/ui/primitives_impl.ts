// The menu, dialog and tooltip primitives in one chunk, loaded at their first use.
export * as Menu from "@radix-ui/react-dropdown-menu";
export * as Dialog from "@radix-ui/react-dialog";
export * as Tip from "@radix-ui/react-tooltip";
