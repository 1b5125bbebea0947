// Shortcut matching and labels. Keys are compared by their physical position when
// the typed character is not ASCII, so an Arabic layout gives the same shortcuts.

export function isApplePlatform(): boolean {
  if (typeof navigator === "undefined") return false;
  const text = navigator.platform || navigator.userAgent || "";
  return /Mac|iPhone|iPad/.test(text);
}

export function normalizedKey(e: Pick<KeyboardEvent, "key" | "code">): string {
  const key = e.key ?? "";
  if (key.length === 1 && key.charCodeAt(0) < 128) return key.toLowerCase();
  const code = e.code ?? "";
  let m = /^Key([A-Z])$/.exec(code);
  if (m) return m[1].toLowerCase();
  m = /^Digit([0-9])$/.exec(code);
  if (m) return m[1];
  if (code === "Comma") return ",";
  if (code === "Slash") return "/";
  if (code === "Period") return ".";
  return key.toLowerCase();
}

type Mods = Pick<KeyboardEvent, "metaKey" | "ctrlKey" | "altKey" | "shiftKey">;

export function modHeld(e: Mods): boolean {
  return isApplePlatform() ? e.metaKey && !e.ctrlKey : e.ctrlKey && !e.metaKey;
}

export function matchesShortcut(e: Mods & Pick<KeyboardEvent, "key" | "code">, key: string, shift = false): boolean {
  return modHeld(e) && !e.altKey && e.shiftKey === shift && normalizedKey(e) === key.toLowerCase();
}

export function noModifiers(e: Mods): boolean {
  return !e.metaKey && !e.ctrlKey && !e.altKey && !e.shiftKey;
}

export function shortcutLabel(shortcut: string, apple: boolean = isApplePlatform()): string {
  const parts = shortcut.split("+").map((p) => {
    if (p === "mod") return apple ? "⌘" : "Ctrl";
    if (p === "shift") return apple ? "⇧" : "Shift";
    return p;
  });
  return parts.join(apple ? "" : " ");
}

/** True while an element with the dialog or alertdialog role is in the page. */
export function isDialogOpen(): boolean {
  return !!document.querySelector('[role="dialog"], [role="alertdialog"]');
}
