import type { ReactNode, RefObject } from "react";
import { X } from "./icons";
import { loadPrimitives, usePrimitives } from "./primitives";
import { useTranslator } from "../i18n/i18n";
import { useClosingAnimation } from "./motion";
import { Button } from "./button";

/** A press on the window's title bar or caption buttons leaves an open dialog as it is. */
export function keepForWindowChrome(e: { target: EventTarget | null; preventDefault(): void }) {
  if (e.target instanceof Element && e.target.closest(".caption, .titlebar")) e.preventDefault();
}

const TEXT_FIELD = "[data-autofocus], textarea:not([disabled]), input:not([disabled]):is(:not([type]), [type=text], [type=search], [type=email], [type=password], [type=url], [type=tel], [type=number])";

/** A dialog with a text field opens with the focus in it, not on its ×. A field that
 *  focuses itself as it mounts loses that focus while a closing menu still holds it
 *  (a dialog opened from a menu); this runs once the dialog holds the focus. */
function focusFirstField(e: Event) {
  const field = (e.currentTarget as HTMLElement | null)?.querySelector<HTMLElement>(TEXT_FIELD);
  if (!field) return;
  e.preventDefault();
  field.focus();
}

export interface DialogProps {
  open: boolean;
  onClose(): void;
  title: ReactNode;
  children?: ReactNode;
  footer?: ReactNode;
  wide?: boolean;
  closable?: boolean;
  finalFocus?: RefObject<HTMLElement | null>;
}

export function Dialog({ open, onClose, title, children, footer, wide, closable = true, finalFocus }: DialogProps) {
  const t = useTranslator();
  const { popup, backdrop } = useClosingAnimation(open);
  const D = usePrimitives()?.Dialog;
  // Never opened yet, nothing to draw; an open one draws when the primitives arrive.
  if (!D) { if (open) loadPrimitives().catch(() => undefined); return null; }
  return (
    <D.Root open={open} onOpenChange={(o) => { if (!o && closable) onClose(); }}>
      <D.Portal>
        <D.Overlay className="scrim" ref={backdrop} />
        <D.Content
          className={wide ? "dlg dlg-wide" : "dlg"}
          ref={popup}
          aria-describedby={undefined}
          onPointerDownOutside={keepForWindowChrome}
          onOpenAutoFocus={focusFirstField}
          onCloseAutoFocus={(e) => { if (finalFocus?.current) { e.preventDefault(); finalFocus.current.focus(); } }}
        >
          <div className="dlg-head">
            <D.Title className="dlg-title">{title}</D.Title>
            {closable && (
              <D.Close className="ib" aria-label={t("common.close")}>
                <X size={18} />
              </D.Close>
            )}
          </div>
          <div className="dlg-body">{children}</div>
          {footer && <div className="dlg-foot">{footer}</div>}
        </D.Content>
      </D.Portal>
    </D.Root>
  );
}

export interface ConfirmDialogProps {
  open: boolean;
  onClose(): void;
  title: ReactNode;
  body?: ReactNode;
  confirmLabel: ReactNode;
  onConfirm(): void;
  busy?: boolean;
  error?: ReactNode;
  variant?: "danger" | "primary" | "secondary";
  children?: ReactNode;
}

export function ConfirmDialog({ open, onClose, title, body, confirmLabel, onConfirm, busy = false, error, variant = "danger", children }: ConfirmDialogProps) {
  const t = useTranslator();
  const { popup, backdrop } = useClosingAnimation(open);
  const D = usePrimitives()?.Dialog;
  if (!D) { if (open) loadPrimitives().catch(() => undefined); return null; }
  return (
    <D.Root open={open} onOpenChange={(o) => { if (!o && !busy) onClose(); }}>
      <D.Portal>
        <D.Overlay className="scrim" ref={backdrop} />
        <D.Content className="dlg dlg-narrow" role="alertdialog" ref={popup} aria-describedby={undefined} onPointerDownOutside={keepForWindowChrome}>
          <div className="dlg-head">
            <D.Title className="dlg-title">{title}</D.Title>
          </div>
          <div className="dlg-body">
            {body && <p className="dlg-text">{body}</p>}
            {children}
            {error}
          </div>
          <div className="dlg-foot">
            <Button variant="secondary" disabled={busy} onClick={onClose}>{t("common.cancel")}</Button>
            <Button variant={variant} busy={busy} onClick={onConfirm}>{confirmLabel}</Button>
          </div>
        </D.Content>
      </D.Portal>
    </D.Root>
  );
}
