// A small emoji chooser for the studio: a popover grid of common emoji. The composer's
// full emoji picker takes its place once it is shared.
import { useEffect, useRef } from "react";
import { useTranslator } from "../../../i18n/i18n";

const COMMON = [
  "😀", "😂", "🙂", "😍", "😎", "🤔", "😢", "😡", "👍", "👎", "👏", "🙏", "🎉", "❤️", "🔥", "⭐",
  "🐱", "🐶", "🦊", "🐼", "🍕", "☕", "🚀", "✅", "❌", "💡", "😴", "🤝", "👋", "🥳", "😱", "🙈",
];

export function EmojiChoice({ onPick, onClose }: { onPick(emoji: string): void; onClose(): void }) {
  const t = useTranslator();
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    box.current?.querySelector("button")?.focus();
    const onKey = (e: KeyboardEvent) => { if (e.key === "Escape") { e.stopPropagation(); e.preventDefault(); onClose(); } };
    const onDown = (e: PointerEvent) => { if (box.current && !box.current.contains(e.target as Node)) onClose(); };
    window.addEventListener("keydown", onKey, true);
    window.addEventListener("pointerdown", onDown, true);
    return () => { window.removeEventListener("keydown", onKey, true); window.removeEventListener("pointerdown", onDown, true); };
  }, [onClose]);
  return (
    <div className="stk-emoji-pop" ref={box} role="dialog" aria-label={t("stickers.emojiPick")}>
      {COMMON.map((e) => (
        <button key={e} type="button" className="stk-emoji-cell" onClick={() => onPick(e)}>{e}</button>
      ))}
    </div>
  );
}
