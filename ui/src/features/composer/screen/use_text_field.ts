// The text field's own behaviour: focus when asked or when the chat changes, the draft
// put aside while a message is edited, and the height that follows the text.
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import type { Message } from "../../message";
import { composerStore } from "../store/composer_store";
import { MAX_BOX_PX, TALL_FROM_PX } from "../parts/composer_rules";

export function useTextField({ chatId, draft, editing, focusTick }: {
  chatId: string; draft: string; editing: Message | undefined; focusTick: number;
}) {
  const input = useRef<HTMLTextAreaElement>(null);
  // per chat: the composer stays while the chats change
  const aside = useRef(new Map<string, { text: string; editId: string }>());

  useEffect(() => { if (focusTick) input.current?.focus(); }, [focusTick]);
  useEffect(() => { input.current?.focus(); }, [chatId]);

  // editing puts the text aside and brings it back afterwards
  const editId = editing?.id;
  useEffect(() => {
    const s = composerStore.getState();
    const put = aside.current;
    const held = put.get(chatId);
    if (editing) {
      // back in a chat whose edit was left open, the edited text stays as it was left
      if (held?.editId === editing.id) return;
      put.set(chatId, { text: held?.text ?? s.drafts[chatId] ?? "", editId: editing.id });
      s.setDraft(chatId, editing.body ?? "");
    } else if (held) {
      s.setDraft(chatId, held.text);
      put.delete(chatId);
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [editId, chatId]);

  // the box grows with its text up to its largest height; its text's height is read once,
  // as each read after a change of the box lays out the whole window again
  const [tall, setTall] = useState(false);
  useLayoutEffect(() => {
    const el = input.current;
    if (!el) return;
    el.style.height = "auto";
    const full = el.scrollHeight;
    const h = Math.min(full, MAX_BOX_PX);
    el.style.height = `${h}px`;
    el.style.overflowY = full > MAX_BOX_PX ? "auto" : "hidden";
    setTall(draft !== "" && (draft.includes("\n") || h > TALL_FROM_PX));
  }, [draft]);

  return { input, tall };
}
