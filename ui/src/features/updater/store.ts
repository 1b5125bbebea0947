// The updater's state in the web UI: checks 10 s after start, every 4 hours, on
// demand, and again with a growing delay while the running version is too old.
// Nothing here is kept across runs.
import { create } from "zustand";
import { invokeCommand } from "../../ipc/invoke";
import type { UpdateCheck } from "../../ipc/types";
import { storeFace } from "../../ui/store";
import { errorCode } from "../../ipc/invoke";

/** "off": this build has no update feed, so it never checks. */
export type UpdateStatus = "idle" | "checking" | "latest" | "failed" | "off";

export interface UpdaterState {
  ready: string | null;
  critical: boolean;
  required: string | null;
  current: string | null;
  status: UpdateStatus;
  checkedAt: number | null;
  check(): Promise<void>;
  require(version: string | null | undefined): void;
  restart(): void;
  /** The main shell's schedule; the returned function stops it. */
  start(): () => void;
}

export const FIRST_CHECK_MS = 10_000;
export const CHECK_INTERVAL_MS = 14_400_000;
export const RETRY_DELAYS_MS = [60_000, 120_000, 300_000, 600_000] as const;

/** a - b over three plain numbers ("v" allowed once), or null when either is not one. */
export function compareVersions(a: string, b: string): number | null {
  const re = /^v?(\d{1,4})\.(\d{1,4})\.(\d{1,4})$/;
  const ma = re.exec(a.trim()), mb = re.exec(b.trim());
  if (!ma || !mb) return null;
  for (let i = 1; i <= 3; i++) {
    const d = Number(ma[i]) - Number(mb[i]);
    if (d !== 0) return d;
  }
  return 0;
}

/** The ready version is below the minimum (an unreadable pair counts as not below). */
function readyBelow(ready: string, required: string): boolean {
  return (compareVersions(ready, required) ?? 0) < 0;
}

/** One updater: its schedule and the retry of a check sit with the store, so that a
 *  second one (tests) shares none of them. */
export function createUpdater() {
  let busy = false;
  let recheck = false;
  let retryTimer: ReturnType<typeof setTimeout> | null = null;
  let retryCount = 0;

  function clearRetry(): void {
    if (retryTimer !== null) clearTimeout(retryTimer);
    retryTimer = null;
  }

  function scheduleRetry(): void {
    clearRetry();
    const delay = RETRY_DELAYS_MS[Math.min(retryCount, RETRY_DELAYS_MS.length - 1)];
    retryCount += 1;
    retryTimer = setTimeout(() => { retryTimer = null; void store.getState().check(); }, delay);
  }

  const store = create<UpdaterState>((set, get) => ({
    ready: null,
    critical: false,
    required: null,
    current: null,
    status: "idle",
    checkedAt: null,

    async check() {
      if (get().status === "off") return;
      if (busy) { recheck = true; return; }
      const { ready, required } = get();
      if (ready && (!required || !readyBelow(ready, required))) return;
      busy = true;
      recheck = false;
      set({ status: "checking" });
      let below: boolean;
      try {
        const a = await invokeCommand("update_check", { required: get().required }) as UpdateCheck;
        below = !!a.below;
        if (a.version) set({ current: a.current, ready: a.version, critical: !!a.critical || below, status: "idle", checkedAt: Date.now() });
        else set({ current: a.current, status: "latest", checkedAt: Date.now() });
      } catch (e) {
        busy = false;
        if (errorCode(e) === "update.no_feed") { clearRetry(); set({ status: "off" }); return; }
        below = get().required !== null;
        set({ status: "failed" });
      }
      busy = false;
      if (recheck) { recheck = false; void get().check(); return; }
      const s = get();
      if (below && (!s.ready || (s.required !== null && (compareVersions(s.ready, s.required) ?? 0) < 0))) scheduleRetry();
      else { clearRetry(); retryCount = 0; }
    },

    require(version) {
      const v = typeof version === "string" && version !== "" && compareVersions(version, version) === 0 ? version : null;
      if (v === get().required) return;
      set({ required: v });
      if (v === null) { clearRetry(); retryCount = 0; return; }
      const { ready, current } = get();
      if (ready && current && (compareVersions(current, v) ?? 0) < 0) {
        const c = compareVersions(ready, v);
        if (c !== null && c >= 0) { set({ critical: true }); return; }
      }
      retryCount = 0;
      void get().check();
    },

    restart() {
      invokeCommand("update_restart", {}).catch(() => undefined);
    },

    start: () => startSchedule(),
  }));

  function startSchedule(): () => void {
    const first = setTimeout(() => { void store.getState().check(); }, FIRST_CHECK_MS);
    const every = setInterval(() => { void store.getState().check(); }, CHECK_INTERVAL_MS);
    return () => {
      clearTimeout(first);
      clearInterval(every);
      clearRetry();
    };
  }

  /** Back to the first-start state (tests). */
  function reset(): void {
    busy = false;
    recheck = false;
    clearRetry();
    retryCount = 0;
    store.setState({ ready: null, critical: false, required: null, current: null, status: "idle", checkedAt: null });
  }

  return { store, startSchedule, reset };
}

const updater = createUpdater();
export const updaterStore = updater.store;
export const startUpdateSchedule = updater.startSchedule;
/** Back to the first-start state (tests). */
export const resetUpdater = updater.reset;
export const updaterState = storeFace(updaterStore);
