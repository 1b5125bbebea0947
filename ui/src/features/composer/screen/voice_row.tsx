// The composer's row while a voice note records: the time, the level meter, cancel and send.
import { useEffect } from "react";
import type { Translator } from "../../../i18n/i18n";
import { formatDuration } from "../../../ui/format";
import { Send, X } from "../../../ui/icons";
import type { RecorderState } from "../../message";

/** While `unsent`, the note that failed to go: send again, or discard it. */
export function VoiceRow({ state, cancel, finish, t, unsent = false }: {
  state: RecorderState; cancel(): void; finish(): void; t: Translator; unsent?: boolean;
}) {
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape" && !document.querySelector('[role="dialog"], [role="menu"]')) { e.preventDefault(); cancel(); }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [cancel]);
  const time = formatDuration(state.elapsed);
  if (unsent) {
    return (
      <div className="cmp-voice" data-testid="voice-row" data-unsent="">
        <button type="button" className="ib" aria-label={t("composer.discardVoice")} title={t("composer.discardVoice")} onClick={cancel}><X size={18} /></button>
        <span className="cmp-voice-unsent" role="status">{t("composer.voiceNotSent")}</span>
        <button type="button" className="send cmp-voice-send" aria-label={t("composer.sendVoiceAgain")} title={t("composer.sendVoiceAgain")} onClick={finish}><Send size={18} /></button>
      </div>
    );
  }
  return (
    <div className="cmp-voice" data-testid="voice-row">
      <button type="button" className="ib" aria-label={t("composer.cancelRecording")} title={t("composer.cancelRecording")} onClick={cancel}><X size={18} /></button>
      <span className="cmp-voice-dot" aria-hidden="true" />
      <span className="cmp-voice-time" role="timer" aria-label={t("composer.recording", { time })}>{time}</span>
      <span className="cmp-voice-meter" aria-hidden="true">
        {state.levels.map((l, i) => <i key={i} style={{ height: `${Math.max(8, Math.round(l * 100))}%` }} />)}
      </span>
      <button type="button" className="send cmp-voice-send" aria-label={t("composer.sendVoice")} title={t("composer.sendVoice")} onClick={finish}><Send size={18} /></button>
    </div>
  );
}
