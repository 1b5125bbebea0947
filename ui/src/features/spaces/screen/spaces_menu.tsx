// The spaces entry of the sidebar header: new and browse, then each space's menu.
// Shown only while the chat store holds a list of spaces (the enterprise edition).
import { useEffect, useRef, useState } from "react";
import type { Me, Space } from "../../../ipc/types";
import { useTranslator } from "../../../i18n/i18n";
import { Compass, LayoutGrid, LogOut, Pencil, Plus, Search, Users } from "../../../ui/icons";
import { chatState } from "../../chat";
import { spacesDialogs, type SpacesDialogKind } from "../store/spaces_dialogs";
import { SpaceIcon } from "../parts/space_icon";

function spaceItems(space: Space, me: Me): Array<[SpacesDialogKind, string, typeof Users]> {
  const archived = space.archived_at != null;
  const manages = me.role === "admin" || space.my_role === "owner" || space.my_role === "admin";
  const items: Array<[SpacesDialogKind, string, typeof Users]> = [];
  if (!archived && manages) items.push(["edit", "spaces.edit", Pencil]);
  items.push(["members", "spaces.members", Users], ["browseChannels", "spaces.browseChannels", Search]);
  if (!archived) items.push(["newChannel", "spaces.newChannel", Plus]);
  if (space.is_company !== true) items.push(["leave", "spaces.leave", LogOut]);
  return items;
}

export function SpacesMenu({ me }: { me: Me }) {
  const t = useTranslator();
  const spaces = chatState.use((s) => s.spaces);
  const show = spacesDialogs((s) => s.show);
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  // A press outside the menu or Escape closes it.
  useEffect(() => {
    if (!open) return;
    const down = (e: PointerEvent) => { if (box.current && !box.current.contains(e.target as Node)) setOpen(false); };
    const key = (e: KeyboardEvent) => { if (e.key === "Escape") setOpen(false); };
    document.addEventListener("pointerdown", down);
    document.addEventListener("keydown", key);
    return () => { document.removeEventListener("pointerdown", down); document.removeEventListener("keydown", key); };
  }, [open]);
  if (spaces === null) return null;
  const pick = (kind: SpacesDialogKind, space?: Space) => { setOpen(false); show(kind, space); };
  return (
    <div className="spaces-menu" ref={box}>
      <button type="button" className="ib" aria-label={t("spaces.browseSpaces")} aria-expanded={open} onClick={() => setOpen(!open)}>
        <LayoutGrid size={20} />
      </button>
      {open && (
        <div role="menu" className="menu-popup spaces-popup">
          {me.role === "admin" && <button type="button" role="menuitem" className="menu-item" onClick={() => pick("newSpace")}><LayoutGrid size={16} /> {t("spaces.newSpace")}</button>}
          <button type="button" role="menuitem" className="menu-item" onClick={() => pick("browseSpaces")}><Compass size={16} /> {t("spaces.browseSpaces")}</button>
          {spaces.map((s) => (
            <div key={s.id} role="group" aria-label={t("spaces.menuOf", { space: String(s.name ?? "") })}>
              <div className="spaces-menu-label"><SpaceIcon icon={s.icon as string | null} /> <bdi>{String(s.name ?? "")}</bdi></div>
              {spaceItems(s, me).map(([kind, key, G]) => (
                <button key={kind} type="button" role="menuitem" className={kind === "leave" ? "menu-item menu-danger" : "menu-item"} onClick={() => pick(kind, s)}>
                  <G size={16} /> {t(key as "spaces.edit")}
                </button>
              ))}
            </div>
          ))}
        </div>
      )}
    </div>
  );
}
