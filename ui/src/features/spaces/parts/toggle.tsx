// A labelled on/off switch in the shell's switch style.
import { useId } from "react";

export function Toggle({ label, on, onChange }: { label: string; on: boolean; onChange(on: boolean): void }) {
  const id = useId();
  return (
    <div className="switch-row">
      <label htmlFor={id}>{label}</label>
      <button id={id} type="button" role="switch" className="sw" aria-checked={on} onClick={() => onChange(!on)}>
        <span className="sw-knob" aria-hidden="true" />
      </button>
    </div>
  );
}
