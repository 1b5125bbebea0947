// The chat list's row menu: opened by a right click, the ContextMenu key or Shift+F10
// on a chat row, at the pointer or under the row.
import * as Menu from "../../../ui/menu";
import type { KeyboardEvent as RKeyboardEvent, MouseEvent as RMouseEvent } from "react";
import { create } from "zustand";
import { useTranslator } from "../../../i18n/i18n";
import { Check, ChevronRight } from "../../../ui/icons";
import { chatState } from "../../chat";
import { membershipDialogsState } from "../../membership";
import { folderById, inFolder, pinnedIds, rowMenu } from "../parts/rules";
import { organise } from "../store/actions";
import { FolderIcon } from "./folder_icon";
import { storeFace } from "../../../ui/store";
import { PointMenu } from "./point_menu";

interface At { chatId: string; filter: string; x: number; y: number; n: number }
export const rowMenuStore = create<{ at: At | null; open(chatId: string, filter: string, x: number, y: number): void; close(): void }>((set, get) => ({
  at: null,
  open: (chatId, filter, x, y) => set({ at: { chatId, filter, x, y, n: (get().at?.n ?? 0) + 1 } }),
  close: () => set({ at: null }),
}));

/** Spread on a chat row: the handlers that open its menu. */
export function rowMenuProps(chatId: string, filter: string) {
  return {
    onContextMenu: (e: RMouseEvent) => { e.preventDefault(); rowMenuStore.getState().open(chatId, filter, e.clientX, e.clientY); },
    onKeyDown: (e: RKeyboardEvent) => {
      if (e.key === "ContextMenu" || (e.key === "F10" && e.shiftKey)) {
        e.preventDefault();
        const r = (e.currentTarget as HTMLElement).getBoundingClientRect();
        rowMenuStore.getState().open(chatId, filter, r.left + 16, r.bottom);
      }
    },
  };
}

export function RowMenu() {
  const t = useTranslator();
  const at = rowMenuStore((s) => s.at);
  // closed, it follows no chat: the list changes with every message
  const conversations = chatState.use((s) => (at ? s.conversations : null));
  const folders = chatState.use((s) => s.folders);
  const c = at && conversations ? conversations[at.chatId] : undefined;
  if (!at || !c || !conversations) return null;
  const pins = pinnedIds(at.filter, conversations, folders);
  const facts = rowMenu(c, at.filter, pins, folders);
  const folder = folderById(folders, at.filter);
  const idx = pins.indexOf(c.id);
  const close = () => rowMenuStore.getState().close();
  const sorted = [...(folders?.folders ?? [])].sort((a, b) => a.position - b.position);
  return (
    <PointMenu at={at} label={t("org.menu")} onClose={close}>
          {facts.pin && (
            <Menu.Item className="menu-item" onSelect={() => organise.togglePin(at.filter, c.id)}>
              {facts.pin.label === "org.pinHere" ? t("org.pinHere", { folder: folder?.name ?? "" }) : t(facts.pin.label)}
            </Menu.Item>
          )}
          {facts.moveUp !== null && <Menu.Item className="menu-item" disabled={!facts.moveUp} onSelect={() => organise.movePin(at.filter, c.id, idx - 1)}>{t("org.moveUp")}</Menu.Item>}
          {facts.moveDown !== null && <Menu.Item className="menu-item" disabled={!facts.moveDown} onSelect={() => organise.movePin(at.filter, c.id, idx + 1)}>{t("org.moveDown")}</Menu.Item>}
          <Menu.Item className="menu-item" onSelect={() => organise.toggleRead(c)}>{t(facts.read)}</Menu.Item>
          {facts.mute && <Menu.Item className="menu-item" onSelect={() => organise.setMute(c, facts.mute === "mute.mute")}>{t(facts.mute)}</Menu.Item>}
          <Menu.Sub>
            <Menu.SubTrigger className="menu-item">{t("org.addToFolder")}<span className="grow" /><ChevronRight size={14} className="flip" /></Menu.SubTrigger>
            <Menu.Portal>
              <Menu.SubContent className="menu-popup" sideOffset={2}>
                {sorted.map((f) => {
                  const on = inFolder(c, f, Date.now(), true);
                  return (
                    <Menu.CheckboxItem key={f.id} className="menu-item" checked={on} onCheckedChange={() => organise.toggleFolder(f.id, c, !on)}>
                      <FolderIcon name={f.icon} /> <bdi>{f.name}</bdi><span className="grow" />{on && <Check size={14} />}
                    </Menu.CheckboxItem>
                  );
                })}
                {sorted.length > 0 && <Menu.Separator className="menu-sep" />}
                <Menu.Item className="menu-item" onSelect={() => organise.newFolder(c.id)}>{t("org.newFolder")}</Menu.Item>
              </Menu.SubContent>
            </Menu.Portal>
          </Menu.Sub>
          <Menu.Separator className="menu-sep" />
          {facts.archive && <Menu.Item className="menu-item" onSelect={() => organise.toggleArchive(c)}>{t(facts.archive)}</Menu.Item>}
          <Menu.Item className="menu-item menu-danger" onSelect={() => membershipDialogsState.now().show({ kind: "deleteChat", chatId: c.id, mode: "clear" })}>{t(facts.danger)}</Menu.Item>
    </PointMenu>
  );
}
export const rowMenuState = storeFace(rowMenuStore);
