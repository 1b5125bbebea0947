import { Suspense, useEffect, useState } from "react";
import { lazyScreen } from "../ui/lazy";
import { findTextField, type Anchor } from "./text_field";

const FieldMenuPopup = lazyScreen(() => import("./field_menu_popup"), "FieldMenuPopup");

/** The context menu of text fields: cut, copy, paste through the program, select all. */
export function FieldMenu() {
  const [anchor, setAnchor] = useState<Anchor | null>(null);
  useEffect(() => {
    const onMenu = (e: MouseEvent) => {
      if (e.defaultPrevented) return;
      const field = findTextField(e.target);
      if (!field) return;
      e.preventDefault();
      let x = e.clientX, y = e.clientY;
      if (!x && !y) {
        const r = field.getBoundingClientRect();
        x = r.left;
        y = r.bottom;
      }
      setAnchor({ x, y, field, start: field.selectionStart ?? 0, end: field.selectionEnd ?? 0 });
    };
    document.addEventListener("contextmenu", onMenu);
    return () => document.removeEventListener("contextmenu", onMenu);
  }, []);
  if (!anchor) return null;
  return <Suspense fallback={null}><FieldMenuPopup anchor={anchor} setAnchor={setAnchor} /></Suspense>;
}
