// The text-field menu itself, loaded on the first right click in a field.
import * as M from "@radix-ui/react-dropdown-menu";
import { useRef } from "react";
import { accountApi } from "../ipc/api";
import { useTranslator } from "../i18n/i18n";
import { ClipboardPaste, Copy, Scissors, TextSelect } from "../ui/icons";
import { shortcutLabel } from "../ui/keys";
import { popupPadding } from "../ui/frame";
import { replaceSelection, writeClipboard, type Anchor } from "./text_field";

export function FieldMenuPopup({ anchor, setAnchor }: { anchor: Anchor; setAnchor(a: Anchor | null): void }) {
  const t = useTranslator();
  const trigger = useRef<HTMLSpanElement>(null);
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
        <M.Content className="menu-popup field-menu" aria-label={t("field.menu")} side="bottom" align="start" sideOffset={2} collisionPadding={popupPadding()}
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
