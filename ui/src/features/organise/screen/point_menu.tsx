// A menu that opens at a point of the window (a right click, or under the focused
// element for the menu key), closing on a pick, Escape or a press outside.
import * as Menu from "../../../ui/menu";
import type { ReactNode } from "react";
import { popupPadding } from "../../../ui/frame";

export function PointMenu({ at, label, onClose, children }: {
  at: { x: number; y: number; n: number }; label: string; onClose(): void; children: ReactNode;
}) {
  return (
    <Menu.Root key={at.n} open onOpenChange={(o) => { if (!o) onClose(); }} modal>
      <Menu.Trigger asChild>
        <span style={{ position: "fixed", left: at.x, top: at.y, width: 0, height: 0 }} aria-hidden="true" />
      </Menu.Trigger>
      <Menu.Portal>
        <Menu.Content className="menu-popup" aria-label={label} align="start" sideOffset={2} collisionPadding={popupPadding()}>
          {children}
        </Menu.Content>
      </Menu.Portal>
    </Menu.Root>
  );
}
