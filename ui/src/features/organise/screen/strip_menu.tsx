// The filter strip's menu: a new folder, the folder under the pointer to edit, and the
// folder settings; opened by a right click, the ContextMenu key or Shift+F10 on the strip.
import * as Menu from "../../../ui/menu";
import type { KeyboardEvent as RKeyboardEvent, MouseEvent as RMouseEvent } from "react";
import { create } from "zustand";
import { useTranslator } from "../../../i18n/i18n";
import { chatState } from "../../chat";
import { folderEditor, organise } from "../store/actions";
import { PointMenu } from "./point_menu";

interface At { folderId: string | null; x: number; y: number; n: number }
const stripMenuStore = create<{ at: At | null; open(folderId: string | null, x: number, y: number): void; close(): void }>((set, get) => ({
  at: null,
  open: (folderId, x, y) => set({ at: { folderId, x, y, n: (get().at?.n ?? 0) + 1 } }),
  close: () => set({ at: null }),
}));

const folderUnder = (target: EventTarget | null) => (target instanceof Element ? target.closest("[data-folder]")?.getAttribute("data-folder") ?? null : null);

/** Spread on the filter strip: the handlers that open its menu. */
export function stripMenuProps() {
  return {
    onContextMenu: (e: RMouseEvent) => { e.preventDefault(); stripMenuStore.getState().open(folderUnder(e.target), e.clientX, e.clientY); },
    onKeyDown: (e: RKeyboardEvent) => {
      if (e.key === "ContextMenu" || (e.key === "F10" && e.shiftKey)) {
        e.preventDefault();
        const r = (e.target as HTMLElement).getBoundingClientRect();
        stripMenuStore.getState().open(folderUnder(e.target), r.left + 8, r.bottom);
      }
    },
  };
}

export function StripMenu({ onManage }: { onManage(): void }) {
  const t = useTranslator();
  const at = stripMenuStore((s) => s.at);
  const folders = chatState.use((s) => s.folders);
  if (!at) return null;
  const folder = at.folderId ? folders?.folders.find((f) => f.id === at.folderId) : undefined;
  const close = () => stripMenuStore.getState().close();
  return (
    <PointMenu at={at} label={t("chat.filterLabel")} onClose={close}>
          <Menu.Item className="menu-item" onSelect={() => organise.newFolder()}>{t("org.newFolder")}</Menu.Item>
          {folder && <Menu.Item className="menu-item" onSelect={() => folderEditor.getState().edit(folder.id)}>{t("folders.edit", { name: folder.name })}</Menu.Item>}
          <Menu.Item className="menu-item" onSelect={onManage}>{t("folders.manage")}</Menu.Item>
    </PointMenu>
  );
}
