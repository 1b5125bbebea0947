import { useEffect, useRef, useState } from "react";
import type { LinkPreview } from "../parts/records";
import { is_web_address, jpeg_data_url } from "../parts/safe";
import { messageCommands } from "../parts/commands";
import { previewImageUrl } from "../parts/files";

export function siteLabel(p: LinkPreview): string {
  const name = p.site_name?.trim();
  if (name) return name;
  try { return new URL(p.url).host.replace(/^www\./, ""); } catch { return p.url; }
}

export function wideLayout(p: LinkPreview, threshold: number): boolean {
  const w = p.image_width ?? 0, h = p.image_height ?? 0;
  return w >= threshold && h > 0 && w / h >= 1.3;
}

export function LinkPreviewCard({ preview, ownPreview }: { preview: LinkPreview; ownPreview: boolean }) {
  const [imageFailed, setImageFailed] = useState(false);
  const [loaded, setLoaded] = useState(false);
  const blur = useRef<HTMLImageElement>(null);
  const placeholder = jpeg_data_url(preview.image_preview);
  // The placeholder goes in as a property, only after the strict base64 check.
  useEffect(() => { if (blur.current && placeholder) blur.current.src = placeholder; }, [placeholder]);
  const showImage = preview.has_image && !imageFailed;
  if (!preview.title && !preview.description && !showImage) return null;
  const wide = showImage && wideLayout(preview, ownPreview ? 240 : 400);
  const web = is_web_address(preview.url);
  const open = () => { if (web) messageCommands.openLink(preview.url).catch(() => undefined); };
  return (
    <div className={`lp ${wide ? "lp-wide" : ""}`} role="link" tabIndex={0} aria-disabled={!web || undefined}
      onClick={(e) => { e.stopPropagation(); open(); }} onKeyDown={(e) => { if (e.key === "Enter") { e.stopPropagation(); open(); } }}>
      {showImage && (
        <div className="lp-image" style={wide ? { aspectRatio: `${preview.image_width} / ${preview.image_height}` } : undefined}>
          {placeholder && !loaded && <img ref={blur} className="lp-blur" alt="" />}
          <img src={previewImageUrl(preview.id)} alt="" onLoad={() => setLoaded(true)} onError={() => setImageFailed(true)} />
        </div>
      )}
      <div className="lp-text">
        <span className="lp-site" dir="auto">{siteLabel(preview)}</span>
        {preview.title && <strong className="lp-title" dir="auto">{preview.title}</strong>}
        {preview.description && <span className="lp-desc" dir="auto">{preview.description}</span>}
      </div>
    </div>
  );
}
