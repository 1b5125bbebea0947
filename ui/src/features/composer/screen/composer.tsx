// Stands in for the composer: the draft of the open chat.
import { useEffect, useRef } from "react";
import { useTranslator } from "../../../i18n/i18n";
import { composerStore } from "../store/composer_store";

export function Composer({ chatId }: { chatId: string }) {
  const t = useTranslator();
  const draft = composerStore((s) => s.drafts[chatId] ?? "");
  const focusTick = composerStore((s) => s.focusTick);
  const dragOver = composerStore((s) => s.dragOver);
  const input = useRef<HTMLTextAreaElement>(null);
  useEffect(() => { if (focusTick) input.current?.focus(); }, [focusTick]);
  return (
    <div className="composer" data-drag-over={dragOver ? "" : undefined}>
      <textarea
        ref={input}
        className="cin"
        rows={1}
        dir="auto"
        value={draft}
        placeholder={t("composer.placeholder")}
        aria-label={t("composer.placeholder")}
        onChange={(e) => composerStore.getState().setDraft(chatId, e.target.value)}
      />
    </div>
  );
}
