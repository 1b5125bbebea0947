// The studio's emoji chooser: the composer's emoji picker in a popover that closes on
// Escape and on a press outside it.
import { useEffect, useRef } from "react";
import { EmojiPicker } from "../../composer";

/** `inline`: the picker takes its room in the dialog's flow (and is brought into view)
 *  instead of floating, where the dialog's scrolling body would cut it off. */
export function EmojiChoice({ onPick, onClose, inline = false }: { onPick(emoji: string): void; onClose(): void; inline?: boolean }) {
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => { if (inline) box.current?.scrollIntoView?.({ block: "nearest" }); }, [inline]);
  useEffect(() => {
    const onDown = (e: PointerEvent) => { if (box.current && !box.current.contains(e.target as Node)) onClose(); };
    window.addEventListener("pointerdown", onDown, true);
    return () => window.removeEventListener("pointerdown", onDown, true);
  }, [onClose]);
  return (
    <div className={inline ? "stk-emoji-pop stk-emoji-inline" : "stk-emoji-pop"} ref={box}>
      <EmojiPicker onPick={onPick} onClose={onClose} />
    </div>
  );
}
