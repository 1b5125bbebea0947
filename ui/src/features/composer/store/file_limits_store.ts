// The service's file limits, which the composer's messages quote.
import { create } from "zustand";
import { filesApi } from "../../../ipc/api";
import { setGlobalParams } from "../../../i18n/i18n";
import { formatSize } from "../../../ui/format";
import { storeFace } from "../../../ui/store";

interface FileLimitsState {
  limits: Record<string, unknown> | null;
  editWindowSeconds: number | null;
  load(): void;
  changed(editWindowSeconds: number | null): void;
}

/** One file-limits store with its own count of loads, so that a second one (tests) shares none. */
export function createFileLimitsStore() {
  // Only the latest load's answer is kept: a reload after a change is never overwritten by
  // an earlier one that answers late.
  let loads = 0;
  return create<FileLimitsState>((set, get) => ({
    limits: null,
    editWindowSeconds: null,
    load() {
      const n = ++loads;
      filesApi.limits().then((l) => {
        if (n !== loads) return;
        const limits = (l ?? null) as Record<string, unknown> | null;
        set({ limits });
        const file = Number(limits?.max_file_bytes), voice = Number(limits?.max_voice_bytes);
        const voiceMs = Number(limits?.max_voice_ms);
        if (file > 0) setGlobalParams({ maxFile: formatSize(file) });
        if (voice > 0) setGlobalParams({ maxVoice: formatSize(voice) });
        if (voiceMs > 0) setGlobalParams({ maxVoiceMin: String(Math.round(voiceMs / 60_000)) });
      }).catch(() => undefined);
    },
    // A `limits` event: the service changed its limits (a window of none or 0 keeps ours).
    changed(editWindowSeconds) {
      if (editWindowSeconds !== null && editWindowSeconds > 0) set({ editWindowSeconds });
      get().load();
    },
  }));
}

export const fileLimitsStore = createFileLimitsStore();
export const fileLimitsState = storeFace(fileLimitsStore);

/** The largest file the service takes, once its limits are known. */
export function maxFileBytes(): number | null {
  const n = Number(fileLimitsStore.getState().limits?.max_file_bytes);
  return n > 0 ? n : null;
}
