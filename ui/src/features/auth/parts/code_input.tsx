import { forwardRef, useState } from "react";
import { CODE_FIELD_MAX, normaliseCode } from "./rules";

export interface CodeInputProps {
  label: string;
  value: string;
  onChange(value: string): void;
  onComplete?(value: string): void;
  invalid?: boolean;
  disabled?: boolean;
  describedBy?: string;
}

/** Six boxes under one input field, so typing, paste and autofill all go through one path. */
export const CodeInput = forwardRef<HTMLInputElement, CodeInputProps>(function CodeInput(
  { label, value, onChange, onComplete, invalid, disabled, describedBy }, ref,
) {
  const [focused, setFocused] = useState(false);
  const active = Math.min(value.length, 5);
  return (
    <div className="code" data-focused={focused || undefined} data-invalid={invalid || undefined}>
      {[0, 1, 2, 3, 4, 5].map((i) => (
        <span key={i} className={i === 3 ? "code-box code-gap" : "code-box"} data-active={i === active || undefined} aria-hidden="true">
          {value[i] ?? ""}
        </span>
      ))}
      <input
        ref={ref}
        aria-label={label}
        aria-invalid={invalid || undefined}
        aria-describedby={describedBy}
        inputMode="numeric"
        autoComplete="one-time-code"
        dir="ltr"
        maxLength={CODE_FIELD_MAX}
        disabled={disabled}
        value={value}
        onFocus={() => setFocused(true)}
        onBlur={() => setFocused(false)}
        onChange={(e) => {
          const next = normaliseCode(e.target.value.slice(0, CODE_FIELD_MAX));
          onChange(next);
          if (next.length === 6) onComplete?.(next);
        }}
      />
    </div>
  );
});
