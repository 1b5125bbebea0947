// Files into the composer: the attach button's chooser, mod+U anywhere in the window, and
// files pasted into the text field.
import { useEffect, type ClipboardEvent } from "react";
import type { StagedFile } from "../../../ipc/types";
import { filesApi } from "../../../ipc/api";
import type { Translator } from "../../../i18n/i18n";
import { isDialogOpen, matchesShortcut } from "../../../ui/keys";
import { show_failure, type Message } from "../../message";
import { toastState } from "../../toast";
import { refusalNotice, splitPasted, type RefusedFile } from "../../files";
import { composerStore } from "../store/composer_store";
import { maxFileBytes } from "../store/file_limits_store";

export function useAttach({ chatId, editing, t }: { chatId: string; editing: Message | undefined; t: Translator }) {
  const attach = () => {
    filesApi.pick().then((r) => {
      const res = r as { items?: StagedFile[]; refused?: RefusedFile[]; skipped?: number } | null;
      if (res?.items?.length) composerStore.getState().addStaged(chatId, res.items);
      const notice = refusalNotice(res?.refused ?? []);
      if (notice) toastState.now().show("error", t(notice.key, notice.params));
      else if (res?.skipped) toastState.now().show("error", t("composer.filesSkipped"));
    }).catch(show_failure);
  };

  // window-wide: mod+U attaches
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.defaultPrevented || isDialogOpen() || composerStore.getState().editing[chatId]) return;
      if (matchesShortcut(e, "u")) { e.preventDefault(); attach(); }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [chatId]);

  const onPaste = (e: ClipboardEvent) => {
    const files = [...e.clipboardData.files];
    if (!files.length || editing) return;
    e.preventDefault();
    const { take, refused } = splitPasted(files, maxFileBytes());
    const notice = refusalNotice(refused);
    if (notice) toastState.now().show("error", t(notice.key, notice.params));
    for (const f of take) {
      f.arrayBuffer().then((b) => filesApi.stageBytes(f.name || "image.png", new Uint8Array(b)))
        .then((s) => composerStore.getState().addStaged(chatId, [s as StagedFile])).catch(show_failure);
    }
  };

  return { attach, onPaste };
}
