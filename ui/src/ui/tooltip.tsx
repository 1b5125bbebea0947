import type { ReactNode } from "react";
import { usePrimitives } from "./primitives";
import { frameKind } from "./frame";
import { shortcutLabel } from "./keys";

export function Tooltip({ label, shortcut, children }: { label: ReactNode; shortcut?: string; children: ReactNode }) {
  // Until the primitives are there (they come when the window is idle), the trigger alone.
  const T = usePrimitives()?.Tip;
  if (!T) return <>{children}</>;
  return (
    <T.Provider delayDuration={400} skipDelayDuration={0}>
      <T.Root>
        <T.Trigger asChild>{children}</T.Trigger>
        <T.Portal>
          <T.Content
            className="tip"
            side="top"
            sideOffset={8}
            collisionPadding={{ top: frameKind() ? 40 : 8, left: 8, right: 8, bottom: 8 }}
          >
            {label}
            {shortcut && <span className="tip-key" dir="ltr">{shortcutLabel(shortcut)}</span>}
          </T.Content>
        </T.Portal>
      </T.Root>
    </T.Provider>
  );
}
