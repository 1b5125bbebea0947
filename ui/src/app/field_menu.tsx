import * as M from "@radix-ui/react-dropdown-menu";
import { useEffect, useRef, useState } from "react";
import { accountApi } from "../ipc/api";
import { useTranslator } from "../i18n/i18n";
import { ClipboardPaste, Copy, Scissors, TextSelect } from "../ui/icons";
import { shortcutLabel } from "../ui/keys";

type TextField = HTMLInputElement | HTMLTextAreaElement;
const TEXT_TYPES = new Set(["text", "search", "email", "url", "tel", "password", "number"]);

export function findTextField(target: EventTarget | null): TextField | null {
  const el = target instanceof Element ? target.closest("input, textarea") : null;
  if (el instanceof HTMLTextAreaElement) return el;
  if (el instanceof HTMLInputElement && TEXT_TYPES.has(el.type)) return el;
  return null;
}

interface Anchor { x: number; y: number; field: TextField; start: number; end: number }

function replaceSelection(f: TextField, text: string, start: number, end: number): void {
  let done = false;
  try { done = document.execCommand?.("insertText", false, text) ?? false; } catch { done = false; }
  if (done) return;
  f.setRangeText(text, start, end, "end");
  f.dispatchEvent(new Event("input", { bubbles: true }));
}

async function writeClipboard(text: string): Promise<void> {
  try { await navigator.clipboard.writeText(text); } catch { document.execCommand?.("copy"); }
}

/** The context menu of text fields: cut, copy, paste through the program, select all. */
export function FieldMenu() {
  const t = useTranslator();
  const [anchor, setAnchor] = useState<Anchor | null>(null);
  const trigger = useRef<HTMLSpanElement>(null);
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
  const f = anchor.field;
  const editable = !f.readOnly && !f.disabled;
  const password = f instanceof HTMLInputElement && f.type === "password";
  const selected = f.value.slice(anchor.start, anchor.end);
  const restore = () => { f.focus(); try { f.setSelectionRange(anchor.start, anchor.end); } catch { /* number inputs */ } };
  const items = [
    { key: "cut", icon: <Scissors size={16} />, text: t("field.cut"), hint: "mod+X", on: editable && !password && !!selected,
      act: async () => { await writeClipboard(selected); replaceSelection(f, "", anchor.start, anchor.end); } },
    { key: "copy", icon: <Copy size={16} />, text: t("field.copy"), hint: "mod+C", on: !password && !!selected,
      act: async () => { await writeClipboard(selected); } },
    { key: "paste", icon: <ClipboardPaste size={16} />, text: t("field.paste"), hint: "mod+V", on: editable,
      act: async () => {
        const text = await accountApi.clipboardText().catch(() => null);
        if (typeof text === "string" && text) { restore(); replaceSelection(f, text, anchor.start, anchor.end); }
      } },
  ];
  return (
    <M.Root open onOpenChange={(o) => { if (!o) { setAnchor(null); f.focus(); } }}>
      <M.Trigger asChild>
        <span ref={trigger} className="field-menu-anchor" style={{ position: "fixed", left: anchor.x, top: anchor.y, width: 0, height: 0 }} />
      </M.Trigger>
      <M.Portal>
        <M.Content className="menu-popup field-menu" aria-label={t("field.menu")} side="bottom" align="start" sideOffset={2} collisionPadding={8}
          onCloseAutoFocus={(e) => { e.preventDefault(); f.focus(); }}>
          {items.map((it) => (
            <M.Item key={it.key} className="menu-item" disabled={!it.on} onSelect={() => { restore(); void it.act(); }}>
              {it.icon}<span className="grow">{it.text}</span><span className="menu-kbd" dir="ltr">{shortcutLabel(it.hint)}</span>
            </M.Item>
          ))}
          <M.Separator className="menu-sep" />
          <M.Item className="menu-item" disabled={!f.value} onSelect={() => { f.focus(); f.select(); }}>
            <TextSelect size={16} /><span className="grow">{t("field.selectAll")}</span><span className="menu-kbd" dir="ltr">{shortcutLabel("mod+A")}</span>
          </M.Item>
        </M.Content>
      </M.Portal>
    </M.Root>
  );
}
