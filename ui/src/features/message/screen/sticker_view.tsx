import { useEffect, useRef, useState } from "react";
import { useTranslator } from "../../../i18n/i18n";
import type { ShownSticker } from "../parts/bubble_rules";
import { load_lottie, stickerUrl } from "../parts/files";

const SIZE = 160;

function Lottie({ url, onFail }: { url: string; onFail: () => void }) {
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    let live = true;
    let anim: { destroy(): void } | null = null;
    void (async () => {
      const doc = await load_lottie(url);
      if (!live) return;
      if (!doc) { onFail(); return; }
      try {
        // The light player: no expressions, so nothing in a file is run as code.
        const lottie = (await import("lottie-web/build/player/lottie_light")).default;
        if (!live || !box.current) return;
        anim = lottie.loadAnimation({ container: box.current, renderer: "svg", loop: true, autoplay: true, animationData: doc });
      } catch {
        onFail();
      }
    })();
    return () => { live = false; anim?.destroy(); };
  }, [url, onFail]);
  return <div ref={box} className="sticker-lottie" style={{ width: SIZE, height: SIZE }} />;
}

export function StickerView({ shown, body, onReject, url: given }: { shown: ShownSticker; body: string | null; onReject: () => void; url?: string }) {
  const t = useTranslator();
  const [failed, setFailed] = useState(false);
  const s = shown.sticker;
  const label = s.emoji || body ? t("stickers.a11y", { emoji: s.emoji || body || "" }) : t("stickers.a11yPlain");
  const url = given ?? stickerUrl(s, shown.fromFile);
  if (failed) return <div className="sticker sticker-failed" role="img" aria-label={label}>{s.emoji || "🖼"}</div>;
  return (
    <div className="sticker" role="img" aria-label={label} style={{ width: SIZE, height: SIZE }}>
      {s.format === "lottie" ? <Lottie url={url} onFail={shown.fromFile ? onReject : () => setFailed(true)} />
        : s.format === "webm" ? <video src={url} autoPlay loop muted playsInline width={SIZE} height={SIZE} onError={() => setFailed(true)} />
          : <img src={url} alt="" width={SIZE} height={SIZE} onError={() => setFailed(true)} />}
    </div>
  );
}
