// Text rules of the link screens.

/** Typed or pasted recovery words as the commands take them: lower case, single spaces. */
export function normalizeWords(text: string): string {
  return text.toLowerCase().split(/[\s,.;\u060C]+/u).filter((w) => w.length > 0).join(" ");
}

/** Six characters as two groups of three; anything else as it is. */
export function formatLinkCode(value: string): string {
  return value.length === 6 ? `${value.slice(0, 3)} ${value.slice(3)}` : value;
}

/** What the code field keeps of a typed value: ASCII digits, at most six. */
export function filterCodeInput(value: string): string {
  return value.replace(/[^0-9]/g, "").slice(0, 6);
}

/** A phone when the platform says so, else a computer. */
export function isPhonePlatform(platform: string): boolean {
  return platform === "ios" || platform === "android";
}

export interface LinkProgress { done: number; total: number }

export function readProgress(value: unknown): LinkProgress | null {
  if (!value || typeof value !== "object") return null;
  const v = value as { done?: unknown; total?: unknown };
  return typeof v.done === "number" && typeof v.total === "number" ? { done: v.done, total: v.total } : null;
}
