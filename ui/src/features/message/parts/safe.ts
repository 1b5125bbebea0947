// Outside values that reach the page as addresses.

/** Only web addresses open from a card or link. */
export function is_web_address(url: string): boolean {
  try {
    const u = new URL(url);
    return u.protocol === "http:" || u.protocol === "https:";
  } catch {
    return false;
  }
}

const B64 = /^[A-Za-z0-9+/]*$/;
const B64_CHARS = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

/** Canonical padded base64 (no stray characters, no leftover bits), at most `limit` characters. */
export function is_strict_base64(text: string, limit = 64 * 1024): boolean {
  if (text.length === 0 || text.length % 4 !== 0 || text.length > limit) return false;
  const pad = text.endsWith("==") ? 2 : text.endsWith("=") ? 1 : 0;
  const body = text.slice(0, text.length - pad);
  if (!B64.test(body)) return false;
  const last = B64_CHARS.indexOf(body[body.length - 1]);
  if (pad === 2 && (last & 0x0f) !== 0) return false;
  if (pad === 1 && (last & 0x03) !== 0) return false;
  return true;
}

/** A JPEG data address for a preview, or null when the text is not strict base64. */
export function jpeg_data_url(base64: string | null | undefined): string | null {
  return base64 && is_strict_base64(base64) ? `data:image/jpeg;base64,${base64}` : null;
}
