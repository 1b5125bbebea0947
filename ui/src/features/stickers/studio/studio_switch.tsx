// A labelled switch of the studio's dialogs.
import { useId, type ReactNode } from "react";

export function StudioSwitch({ label, note, checked, disabled, onChange }: {
  label: ReactNode; note?: ReactNode; checked: boolean; disabled?: boolean; onChange(on: boolean): void;
}) {
  const id = useId();
  return (
    <div className="stk-switch-row">
      <div className="stk-switch-text">
        <label htmlFor={id}>{label}</label>
        {note && <div className="st-note">{note}</div>}
      </div>
      <button id={id} type="button" role="switch" className="sw" aria-checked={checked} disabled={disabled}
        onClick={() => onChange(!checked)}><span className="sw-knob" aria-hidden="true" /></button>
    </div>
  );
}
