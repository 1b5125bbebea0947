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
export const fileLimitsStore = create<FileLimitsState>((set) => ({
  limits: null,
  editWindowSeconds: null,
  load() {
    filesApi.limits().then((l) => {
      const limits = (l ?? null) as Record<string, unknown> | null;
      set({ limits });
      const file = Number(limits?.max_file_bytes), voice = Number(limits?.max_voice_bytes);
      if (file > 0) setGlobalParams({ maxFile: formatSize(file) });
      if (voice > 0) setGlobalParams({ maxVoice: formatSize(voice) });
    }).catch(() => undefined);
  },
  changed: (editWindowSeconds) => set({ editWindowSeconds }),
}));
export const fileLimitsState = storeFace(fileLimitsStore);

/** The largest file the service takes, once its limits are known. */
export function maxFileBytes(): number | null {
  const n = Number(fileLimitsStore.getState().limits?.max_file_bytes);
  return n > 0 ? n : null;
}
