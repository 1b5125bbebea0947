// Media elements (videos, voice notes, WebM stickers) load from the program's loopback
// media address: the desktop's web view plays no custom scheme. The address is learned
// at each sign-in and forgotten at sign-out; without one (no program, an older one)
// the file protocol's address stands in.
import { create } from "zustand";
import { filesApi } from "./api";
import { fileUrl } from "./helpers";

export type MediaKind = "a" | "v" | "k";

/** `known` once the program has answered: until then a media element waits, so that it
 *  does not fail on the file protocol's address and keep that failure. */
export const mediaBase = create<{ base: string | null; known: boolean }>(() => ({ base: null, known: false }));

export function learnMediaAddress(): Promise<void> {
  return filesApi.mediaAddress().then(
    (base) => mediaBase.setState({ base: typeof base === "string" && base.startsWith("http://127.0.0.1:") ? base : null, known: true }),
    () => mediaBase.setState({ base: null, known: true }),
  );
}

export function forgetMediaAddress(): void {
  mediaBase.setState({ base: null, known: false });
}

export function mediaUrlAt(base: string | null, kind: MediaKind, id: string): string {
  return base ? `${base}/${kind}/${encodeURIComponent(id)}` : fileUrl(kind, id);
}

/** The address a media element plays a file from, as now known. */
export function mediaUrl(kind: MediaKind, id: string): string {
  return mediaUrlAt(mediaBase.getState().base, kind, id);
}

/** The same, following the address as it is learned; null while it is being learned. */
export function useMediaUrl(kind: MediaKind, id: string): string | null {
  const base = mediaBase((s) => s.base);
  const known = mediaBase((s) => s.known);
  return known ? mediaUrlAt(base, kind, id) : null;
}
