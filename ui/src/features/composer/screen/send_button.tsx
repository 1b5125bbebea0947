// The send button, its menu (send without sound, schedule) on a right click or the menu key, and
// the countdown that stands in for it while slow mode makes the chat wait.
import type { Translator } from "../../../i18n/i18n";
import { waitText } from "../parts/composer_rules";

export function SlowWait({ left, t }: { left: number; t: Translator }) {
  return <button type="button" className="btn btn-primary cmp-send" disabled aria-label={t("mod.slowWait", { time: waitText(left) })}>{waitText(left)}</button>;
}

export function SendButton({ editing, saved, canSend, menu, setMenu, send, sendSilent, schedule, t }: {
  editing: boolean; saved: boolean; canSend: boolean; menu: boolean; setMenu(open: boolean): void;
  send(): void; sendSilent(): void;
  /** Opens the schedule picker; absent where the chat offers no scheduling. */
  schedule?: () => void;
  t: Translator;
}) {
  return (
    <span className="cmp-send-wrap">
      <button type="button" className="btn btn-primary cmp-send" disabled={!canSend} onClick={send}
        onContextMenu={(e) => { if (editing) return; e.preventDefault(); setMenu(true); }}
        onKeyDown={(e) => { if (!editing && (e.key === "ContextMenu" || (e.shiftKey && e.key === "F10"))) { e.preventDefault(); setMenu(true); } }}>
        {editing ? t("common.save") : t("composer.send")}
      </button>
      {menu && (
        <div className="cmp-menu" role="menu" onKeyDown={(e) => { if (e.key === "Escape") setMenu(false); }}>
          {!saved && <button type="button" role="menuitem" autoFocus onClick={() => { setMenu(false); sendSilent(); }}>{t("chat.sendSilent")}</button>}
          {schedule && <button type="button" role="menuitem" autoFocus={saved} onClick={() => { setMenu(false); schedule(); }}>{t(saved ? "schedule.remind" : "schedule.open")}</button>}
          <button type="button" role="menuitem" onClick={() => setMenu(false)}>{t("common.cancel")}</button>
        </div>
      )}
    </span>
  );
}
