// The crop stage of the making dialog: the picture fitted into 320 by 320 pixels, the
// crop area dragged by its body or its corners and moved with the arrow keys.
import { forwardRef, useEffect, useImperativeHandle, useRef, useState, type PointerEvent as RPointerEvent } from "react";
import { useTranslator } from "../../../i18n/i18n";
import { fileUrl } from "../../../ipc/helpers";
import { canvasEncoder, dragCorner, makeSticker, moveRect, rectAfterKey, stageScale, usableAsIs, type Corner, type MadePicture, type Rect } from "./crop";

export interface CropHandle {
  /** The re-encoded picture; null while used as it is, or when nothing fits. */
  make(): Promise<MadePicture | null>;
  /** Whether the picture goes as it is. */
  asIs(): boolean;
  /** Whether the picture could be loaded. */
  loaded(): boolean;
}

export const CropView = forwardRef<CropHandle, { token: string; type: string; size: number }>(function CropView({ token, type, size }, ref) {
  const t = useTranslator();
  const img = useRef<HTMLImageElement | null>(null);
  const [nat, setNat] = useState<{ W: number; H: number } | null>(null);
  const [failed, setFailed] = useState(false);
  const [rect, setRect] = useState<Rect>({ x: 0, y: 0, w: 0, h: 0 });
  const [cropping, setCropping] = useState(false);
  const drag = useRef<{ corner: Corner | null; x: number; y: number; start: Rect } | null>(null);

  useEffect(() => {
    setNat(null); setFailed(false); setCropping(false);
    let gone = false;
    let url: string | null = null;
    const i = new Image();
    i.onload = () => {
      img.current = i;
      setNat({ W: i.naturalWidth, H: i.naturalHeight });
      setRect({ x: 0, y: 0, w: i.naturalWidth, h: i.naturalHeight });
    };
    i.onerror = () => setFailed(true);
    // A picture of the file protocol is of another origin: drawn on a canvas it would
    // taint it, and the crop could not be encoded. Its bytes as a blob of this page are not.
    fetch(fileUrl("s", token))
      .then((r) => (r.ok ? r.blob() : Promise.reject(new Error(String(r.status)))))
      .then((b) => {
        if (gone) return;
        url = URL.createObjectURL(b);
        i.src = url;
      }, () => { if (!gone) setFailed(true); });
    return () => {
      gone = true;
      i.onload = null; i.onerror = null;
      if (url) URL.revokeObjectURL(url);
    };
  }, [token]);

  const qualifies = nat ? usableAsIs(type, size, nat.W, nat.H) : false;
  const whole = qualifies && !cropping;

  useImperativeHandle(ref, () => ({
    asIs: () => whole,
    loaded: () => nat !== null,
    make: async () => (whole || !img.current || !nat ? null : makeSticker(rect, canvasEncoder(img.current))),
  }), [whole, nat, rect]);

  if (failed) return <div className="stk-stage stk-stage-msg">{t("stickers.unreadable")}</div>;
  if (!nat) return <div className="stk-stage" aria-busy="true" />;
  const s = stageScale(nat.W, nat.H);
  const box = { width: nat.W * s, height: nat.H * s };

  const down = (corner: Corner | null) => (e: RPointerEvent) => {
    e.preventDefault(); e.stopPropagation();
    (e.target as Element).setPointerCapture?.(e.pointerId);
    drag.current = { corner, x: e.clientX, y: e.clientY, start: rect };
  };
  const move = (e: RPointerEvent) => {
    const d = drag.current;
    if (!d) return;
    const dx = (e.clientX - d.x) / s, dy = (e.clientY - d.y) / s;
    setRect(d.corner ? dragCorner(d.start, d.corner, dx, dy, nat.W, nat.H) : moveRect(d.start, dx, dy, nat.W, nat.H));
  };
  const up = () => { drag.current = null; };

  return (
    <div className="stk-crop">
      <div className="stk-stage">
        <div className="stk-pic" style={box} onPointerMove={move} onPointerUp={up} onPointerCancel={up}>
          <img src={fileUrl("s", token)} alt="" draggable={false} style={box} />
          {!whole && (
            <div
              className="stk-crop-area"
              role="slider"
              tabIndex={0}
              aria-label={t("stickers.cropArea")}
              aria-valuetext={`${Math.round(rect.w)} × ${Math.round(rect.h)}`}
              style={{ left: rect.x * s, top: rect.y * s, width: rect.w * s, height: rect.h * s }}
              onPointerDown={down(null)}
              onKeyDown={(e) => {
                const next = rectAfterKey(rect, e.key, e.shiftKey, e.altKey, nat.W, nat.H);
                if (next) { e.preventDefault(); setRect(next); }
              }}
            >
              {(["nw", "ne", "sw", "se"] as const).map((c) => (
                <span key={c} className={`stk-grip stk-grip-${c}`} data-corner={c} onPointerDown={down(c)} />
              ))}
            </div>
          )}
        </div>
      </div>
      {qualifies && (
        <button type="button" className="btn btn-quiet btn-sm" onClick={() => setCropping((c) => !c)}>
          {cropping ? t("stickers.useWhole") : t("stickers.crop")}
        </button>
      )}
    </div>
  );
});
