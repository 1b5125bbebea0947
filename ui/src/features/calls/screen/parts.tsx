// Small pieces the call window's screens share: the grid's shape, names wrapped for
// right-to-left text, a video element fed by a media track, and initials.
import { useEffect, useRef, useState } from "react";
import { fileUrl } from "../../../ipc/helpers";

/** Columns of the participant grid for n tiles. */
export function gridColumns(n: number): number {
  if (n <= 1) return 1;
  if (n <= 4) return 2;
  if (n <= 9) return 3;
  if (n <= 16) return 4;
  return 5;
}

/** A name set into a sentence keeps its own direction. */
export const isolate = (name: string) => `\u2068${name}\u2069`;

export function initials(name: string): string {
  const parts = name.trim().split(/\s+/).filter(Boolean);
  return (parts.length > 1 ? parts[0][0] + parts[parts.length - 1][0] : (parts[0] ?? "?").slice(0, 2)).toUpperCase();
}

/** The person's or the chat's photo; initials when there is none or it does not load. */
export function Avatar({ name, photo, size }: { name: string; photo?: string | null; size: "sm" | "md" | "lg" }) {
  const [failed, setFailed] = useState<string | null>(null);
  if (photo && failed !== photo) {
    return (
      <div className={`call-avatar call-avatar-${size} call-avatar-photo`} aria-hidden="true">
        <img src={fileUrl("g", photo)} alt="" draggable={false} onError={() => setFailed(photo)} />
      </div>
    );
  }
  return <div className={`call-avatar call-avatar-${size}`} aria-hidden="true">{initials(name)}</div>;
}

/** The last value shown, kept `ms` after it went (null), with whether it is leaving. */
export function useLeaving<T>(value: T | null | undefined, ms: number, reduced: () => boolean): { shown: T | null; leaving: boolean } {
  const last = useRef<T | null>(value ?? null);
  const [, bump] = useState(0);
  const gone = value == null;
  if (!gone) last.current = value;
  useEffect(() => {
    if (!gone || last.current === null) return;
    if (reduced()) { last.current = null; bump((n) => n + 1); return; }
    const id = setTimeout(() => { last.current = null; bump((n) => n + 1); }, ms);
    return () => clearTimeout(id);
  }, [gone, ms, reduced]);
  return { shown: gone ? last.current : value, leaving: gone && last.current !== null };
}

/** Plays a media track; anything that is not a track plays nothing. */
export function TrackVideo({ track, className, mirror }: { track: unknown; className?: string; mirror?: boolean }) {
  const ref = useRef<HTMLVideoElement>(null);
  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    const real = typeof MediaStreamTrack !== "undefined" && track instanceof MediaStreamTrack;
    el.srcObject = real ? new MediaStream([track as MediaStreamTrack]) : null;
    return () => { el.srcObject = null; };
  }, [track]);
  return <video ref={ref} className={className} data-mirror={mirror ? "" : undefined} autoPlay playsInline muted />;
}

export type Corner = "top-left" | "top-right" | "bottom-left" | "bottom-right";
const CORNERS: Corner[] = ["top-left", "top-right", "bottom-left", "bottom-right"];
const CORNER_KEY = "vy.callSelfCorner";

export function readSelfCorner(): Corner {
  try {
    const v = localStorage.getItem(CORNER_KEY);
    return CORNERS.includes(v as Corner) ? (v as Corner) : "bottom-right";
  } catch {
    return "bottom-right";
  }
}
export function storeSelfCorner(c: Corner) {
  try { localStorage.setItem(CORNER_KEY, c); } catch { /* kept for this window */ }
}

/** The corner an arrow key moves the self view to. */
export function cornerAfterKey(c: Corner, key: string): Corner {
  const [row, side] = c.split("-") as ["top" | "bottom", "left" | "right"];
  if (key === "ArrowUp") return `top-${side}`;
  if (key === "ArrowDown") return `bottom-${side}`;
  if (key === "ArrowLeft") return `${row}-left`;
  if (key === "ArrowRight") return `${row}-right`;
  return c;
}

/** The corner of the quarter that holds a point of a box. */
export function cornerOfPoint(x: number, y: number, width: number, height: number): Corner {
  return `${y < height / 2 ? "top" : "bottom"}-${x < width / 2 ? "left" : "right"}`;
}
