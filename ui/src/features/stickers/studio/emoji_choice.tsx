// The studio's emoji chooser: the composer's emoji picker in a popover that closes on
// Escape and on a press outside it.
import { useEffect, useRef } from "react";
import { EmojiPicker } from "../../composer";

export function EmojiChoice({ onPick, onClose }: { onPick(emoji: string): void; onClose(): void }) {
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const onDown = (e: PointerEvent) => { if (box.current && !box.current.contains(e.target as Node)) onClose(); };
    window.addEventListener("pointerdown", onDown, true);
    return () => window.removeEventListener("pointerdown", onDown, true);
  }, [onClose]);
  return (
    <div className="stk-emoji-pop" ref={box}>
      <EmojiPicker onPick={onPick} onClose={onClose} />
    </div>
  );
}
