// Download, save, stop and reveal of one card, with its small view state.
import { useEffect, useRef, useState } from "react";
import { filesApi } from "../../../ipc/api";
import { errorCode } from "../../../ipc/invoke";
import { currentLang, errorKey, translate } from "../../../i18n/i18n";
import { chatState } from "../../chat";
import { toastState } from "../../toast";
import type { Attachment } from "../../message";

function showFailure(e: unknown) {
  const code = errorCode(e) || "client.ipc";
  if (code === "download.cancelled") return;
  toastState.now().show("error", translate(currentLang(), errorKey(code)));
}

export interface FileActions {
  cached: boolean; busy: boolean; saving: boolean; saved: boolean;
  progress: { received: number; total: number | null } | undefined;
  download(): void; save(): void; stop(): void; reveal(): void;
}

export function useFileActions(a: Attachment | null): FileActions {
  const id = a?.id ?? "";
  const ready = a?.status === "ready";
  const cached = chatState.use((s) => !!s.cached[id]);
  const progress = chatState.use((s) => s.downloads[id]);
  const [busy, setBusy] = useState(false);
  const [saving, setSaving] = useState(false);
  const [saved, setSaved] = useState(false);
  const live = useRef(true);
  useEffect(() => { live.current = true; return () => { live.current = false; }; }, []);
  useEffect(() => {
    if (!id || !ready || cached) return;
    let shown = true;
    filesApi.cached([id]).then((ids) => {
      if (shown && Array.isArray(ids) && ids.includes(id)) chatState.now().apply({ kind: "cached", attachment_ids: [id], cached: true } as never);
    }).catch(() => undefined);
    return () => { shown = false; };
  }, [id, ready, cached]);
  return {
    cached, busy, saving, saved, progress,
    download() {
      if (!a || !ready || busy) return;
      setBusy(true);
      filesApi.fetch(a.id).catch(showFailure).finally(() => {
        if (live.current) setBusy(false);
        chatState.now().downloadDone(a.id);
      });
    },
    save() {
      if (!a || saving) return;
      setSaving(true);
      filesApi.save(a.id, a.filename).then((ok) => {
        if (ok === true && live.current) {
          setSaved(true);
          toastState.now().show("ok", translate(currentLang(), "file.saved"));
        }
      }).catch(showFailure).finally(() => {
        if (live.current) setSaving(false);
        chatState.now().downloadDone(a.id);
      });
    },
    stop() { if (a) filesApi.cancelDownload(a.id).catch(() => undefined); },
    reveal() { if (a) filesApi.reveal(a.id).catch(showFailure); },
  };
}
