// The preview bar's card in an encrypted chat: asked for 500 ms after the link last
// changed; a newer link cancels the wait.
import { useEffect, useState } from "react";
import type { LinkPreviewDraft } from "../../../ipc/types";
import { PREVIEW_DELAY_MS } from "../parts/composer_rules";
import { linkPreviews } from "../parts/preview_cache";

/** undefined while it loads, null when the link has no preview. */
export function useLinkPreview(url: string | null): LinkPreviewDraft | null | undefined {
  const [got, setGot] = useState<{ url: string; preview: LinkPreviewDraft | null } | null>(null);
  useEffect(() => {
    if (!url) return;
    let gone = false;
    const timer = setTimeout(() => {
      void linkPreviews.get(url).then((preview) => { if (!gone) setGot({ url, preview }); });
    }, PREVIEW_DELAY_MS);
    return () => { gone = true; clearTimeout(timer); };
  }, [url]);
  if (!url) return null;
  return got && got.url === url ? got.preview : undefined;
}
