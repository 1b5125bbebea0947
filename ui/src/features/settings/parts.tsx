// The small controls the settings pages share: a switch row, a radio group and a
// segmented choice, each labelled for assistive technology.
import { useId, type ReactNode } from "react";

export function SwitchRow({ label, note, checked, disabled, onChange }: {
  label: ReactNode; note?: ReactNode; checked: boolean; disabled?: boolean; onChange(on: boolean): void;
}) {
  const id = useId();
  return (
    <div className="st-row" data-disabled={disabled ? "" : undefined}>
      <div className="st-row-text">
        <label className="st-row-label" htmlFor={id}>{label}</label>
        {note && <div className="st-note">{note}</div>}
      </div>
      <button
        id={id}
        type="button"
        role="switch"
        className="st-switch"
        aria-checked={checked}
        disabled={disabled}
        onClick={() => onChange(!checked)}
      ><span className="st-knob" aria-hidden="true" /></button>
    </div>
  );
}

export interface Option<T extends string> { value: T; label: ReactNode; note?: ReactNode }

export function RadioGroup<T extends string>({ label, value, options, disabled, onChange }: {
  label: ReactNode; value: T; options: Option<T>[]; disabled?: boolean; onChange(v: T): void;
}) {
  const name = useId();
  return (
    <fieldset className="st-radios" disabled={disabled}>
      <legend className="st-group-title">{label}</legend>
      {options.map((o) => (
        <label key={o.value} className="st-radio">
          <input type="radio" name={name} value={o.value} checked={value === o.value} onChange={() => onChange(o.value)} />
          <span className="st-radio-text">
            <span>{o.label}</span>
            {o.note && <span className="st-note">{o.note}</span>}
          </span>
        </label>
      ))}
    </fieldset>
  );
}

export function Segmented<T extends string | number>({ label, value, options, disabled, onChange }: {
  label: ReactNode; value: T; options: { value: T; label: ReactNode }[]; disabled?: boolean; onChange(v: T): void;
}) {
  const id = useId();
  return (
    <div className="st-row st-row-wrap">
      <div className="st-row-text"><span className="st-row-label" id={id}>{label}</span></div>
      <div className="st-seg" role="radiogroup" aria-labelledby={id}>
        {options.map((o) => (
          <button
            key={String(o.value)}
            type="button"
            role="radio"
            aria-checked={value === o.value}
            className="st-seg-item"
            disabled={disabled}
            onClick={() => { if (value !== o.value) onChange(o.value); }}
          >{o.label}</button>
        ))}
      </div>
    </div>
  );
}

export function Card({ title, children }: { title?: ReactNode; children: ReactNode }) {
  return (
    <section className="card st-card">
      {title && <h3 className="st-card-title">{title}</h3>}
      {children}
    </section>
  );
}
