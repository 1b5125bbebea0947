// The picture stage's zoom: the point under the pointer stays still, offsets stay inside.
export interface View { z: number; ox: number; oy: number }
export const MIN_ZOOM = 1;
export const MAX_ZOOM = 4;

export function clampView(v: View, width: number, height: number): View {
  const z = Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, v.z));
  if (z === 1) return { z, ox: 0, oy: 0 };
  const mx = ((z - 1) * width) / 2;
  const my = ((z - 1) * height) / 2;
  return { z, ox: Math.min(mx, Math.max(-mx, v.ox)), oy: Math.min(my, Math.max(-my, v.oy)) };
}

/** Zooms to `next` at (x, y); (cx, cy) is the untranslated centre of the picture. */
export function zoomAt(v: View, next: number, x: number, y: number, cx: number, cy: number, width: number, height: number): View {
  const z2 = Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, next));
  const d = x - cx;
  const e = y - cy;
  return clampView({ z: z2, ox: d - (d - v.ox) * (z2 / v.z), oy: e - (e - v.oy) * (z2 / v.z) }, width, height);
}
