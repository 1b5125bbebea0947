// The keyboard shortcuts, listed; the shell and the screens implement them.
import { Fragment } from "react";
import { useTranslator, type Key } from "../../i18n/i18n";

type Row = [Key, string[]];
const GROUPS: [Key, Row[]][] = [
  ["shortcuts.everywhere", [
    ["shortcuts.palette", ["mod", "K"]], ["shortcuts.newChat", ["mod", "N"]], ["shortcuts.settings", ["mod", ","]],
    ["shortcuts.showList", ["mod", "/"]], ["shortcuts.close", ["Esc"]], ["shortcuts.textBigger", ["mod", "+"]],
    ["shortcuts.textSmaller", ["mod", "−"]], ["shortcuts.textReset", ["mod", "0"]],
  ]],
  ["shortcuts.list", [
    ["shortcuts.next", ["alt", "↓"]], ["shortcuts.prev", ["alt", "↑"]], ["shortcuts.nextUnread", ["alt", "shift", "↓"]],
    ["shortcuts.nth", ["mod", "1…9"]], ["shortcuts.folderNext", ["mod", "shift", "[ ]"]],
    ["shortcuts.markUnread", ["mod", "shift", "U"]], ["shortcuts.archive", ["mod", "shift", "A"]], ["shortcuts.info", ["mod", "I"]],
  ]],
  ["shortcuts.writing", [
    ["shortcuts.send", ["Enter"]], ["shortcuts.newLine", ["shift", "Enter"]], ["shortcuts.attach", ["mod", "U"]],
    ["shortcuts.voice", ["mod", "shift", "M"]], ["shortcuts.editLast", ["↑"]],
  ]],
  ["shortcuts.messages", [
    ["shortcuts.toMessages", ["mod", "↑"]], ["shortcuts.msgMove", ["↑ ↓"]], ["shortcuts.msgReply", ["R"]],
    ["shortcuts.msgEdit", ["E"]], ["shortcuts.msgCopy", ["mod", "C"]], ["shortcuts.msgMenu", ["Enter"]], ["shortcuts.msgBack", ["Esc"]],
  ]],
];
const NAMES: Record<string, string> = { mod: "Ctrl", alt: "Alt", shift: "Shift" };

export function ShortcutsPage() {
  const t = useTranslator();
  return (
    <>
      <p className="st-note st-page-note">{t("shortcuts.note")}</p>
      {GROUPS.map(([title, rows]) => (
        <section key={title} className="card st-card">
          <h3 className="st-card-title">{t(title)}</h3>
          <dl className="st-keys">
            {rows.map(([action, keys]) => (
              <Fragment key={action}>
                <dt>{t(action)}</dt>
                <dd dir="ltr">{keys.map((k, i) => <kbd key={i}>{NAMES[k] ?? k}</kbd>)}</dd>
              </Fragment>
            ))}
          </dl>
        </section>
      ))}
    </>
  );
}
