// Waits until `check` passes, as vi.waitFor does. The bound only ends a wait that would
// hang: a loaded machine stays well within it, where vi.waitFor's own second did not.
import { vi } from "vitest";

export function until<T>(check: () => T | Promise<T>, interval = 20): Promise<T> {
  return vi.waitFor(check, { timeout: 60_000, interval });
}
