// Which membership dialog is open; the info panel and the chat list's row menu open them.
import { create } from "zustand";
import { storeFace } from "../../../ui/store";

export type MembershipDialog =
  | { kind: "removeMember"; chatId: string; userId: string; name: string }
  | { kind: "makeOwner"; chatId: string; userId: string; name: string }
  | { kind: "leave"; chatId: string; name: string }
  | { kind: "rename"; chatId: string; name: string }
  | { kind: "addMembers"; chatId: string }
  | { kind: "deleteChat"; chatId: string; mode: "clear" | "group" };

interface DialogsState { open: MembershipDialog | null; n: number; show(d: MembershipDialog): void; close(): void }

export const membershipDialogs = create<DialogsState>((set, get) => ({
  open: null,
  n: 0,
  show: (open) => set({ open, n: get().n + 1 }),
  close: () => set({ open: null }),
}));
export const membershipDialogsState = storeFace(membershipDialogs);
