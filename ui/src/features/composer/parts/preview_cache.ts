// The link previews this computer makes for encrypted chats, by link: the bar and the send
// share one fetch, and the last links asked for are kept (the oldest leaves first).
import { chatApi } from "../../../ipc/api";
import type { LinkPreviewDraft } from "../../../ipc/types";
import { PREVIEW_CACHE } from "./composer_rules";

type Fetch = (url: string) => Promise<LinkPreviewDraft | null>;

export class PreviewCache {
  private readonly byUrl = new Map<string, Promise<LinkPreviewDraft | null>>();
  constructor(private readonly fetch: Fetch, private readonly size = PREVIEW_CACHE) {}

  /** The preview of `url`; a failed fetch counts as no preview. */
  get(url: string): Promise<LinkPreviewDraft | null> {
    const held = this.byUrl.get(url);
    if (held) {
      // a use keeps the link among the newest
      this.byUrl.delete(url);
      this.byUrl.set(url, held);
      return held;
    }
    const p = this.fetch(url).then((d) => d ?? null, () => null);
    this.byUrl.set(url, p);
    while (this.byUrl.size > this.size) this.byUrl.delete(this.byUrl.keys().next().value as string);
    return p;
  }

  has(url: string): boolean { return this.byUrl.has(url); }
}

export const linkPreviews = new PreviewCache((url) => chatApi.linkPreview(url) as Promise<LinkPreviewDraft | null>);
