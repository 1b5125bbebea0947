// This computer's encryption state: the status, why it stopped, held chats, who can be
// written to encrypted, and the set-up prompt's bookkeeping.
import { create } from "zustand";
import { e2eApi } from "../../../ipc/api";
import { errorCode } from "../../../ipc/invoke";
import { storeFace } from "../../../ui/store";

export interface MissedRun { from_seq: number; to_seq: number }

export type E2eStatus = "off" | "ready" | "needs_setup" | "needs_recovery" | "replaced";
const STATUSES: readonly string[] = ["off", "ready", "needs_setup", "needs_recovery", "replaced"];

export interface EncryptionState {
  status: E2eStatus | null;
  lost: string | null;
  held: Record<string, string>;
  /** Per chat, the runs of message seqs this computer gave up when it joined the chat's
   * group again around texts it could not read. */
  missed: Record<string, readonly MissedRun[]>;
  offered: boolean;
  required: boolean;
  unencrypted: boolean;
  /** Per person asked about: whether their key directory lists a device, so that an
   * encrypted chat with them can start. */
  reachable: Record<string, boolean>;
  load(): Promise<void>;
  /** Asks the key directory about the person; a failed lookup keeps the last answer. */
  askReachable(userId: string): void;
  setLost(code: string): void;
  recovered(): void;
  setHeld(conversationId: string, code: string): void;
  clearHeld(conversationId: string): void;
  addMissed(conversationId: string, run: MissedRun): void;
  /** A person's new code accepted: the chats held by their change alone go on. */
  clearHeldChats(conversationIds: string[]): void;
  markOffered(): void;
  reset(): void;
}

/** The dialog to show for the one asked for, once the account's state has moved under it:
 * set up (or reset) on another computer while this one's dialog stood open. */
export function dialogFor<T extends string>(open: T | "setup" | "recover" | null, status: E2eStatus | null): T | "setup" | "recover" | null {
  if (open === "setup" && status === "needs_recovery") return "recover";
  if (open === "recover" && status === "needs_setup") return "setup";
  return open;
}

const initial = { status: null, lost: null, held: {}, missed: {}, offered: false, required: false, unencrypted: false, reachable: {} } as const;

/** One encryption store: its running load and the counts that let a later load or a
 *  reset win sit with it, so that a second one (tests) shares none of them. */
export function createEncryptionStore() {
  let running: Promise<void> | null = null;
  // Moves on at every reset, so that a load still running for the last account drops its answers.
  let generation = 0;
  // Counts the loads asked for: one asked while a read runs (after set-up finished, say)
  // must not take that older read's answer, so the running load reads again.
  let asked = 0;

  return create<EncryptionState>((set, get) => {
    // An answer is taken only while no later load was asked for: that one reads again.
    const readOnce = async (mine: number, seen: number) => {
      try {
        const answer = await e2eApi.status();
        if (mine !== generation || seen !== asked) return;
        if (typeof answer === "string" && STATUSES.includes(answer)) {
          const status = answer as E2eStatus;
          const lost = status === "replaced" && get().lost === null ? "e2e.device_revoked" : get().lost;
          set({ status, unencrypted: false, lost });
        }
      } catch (e) {
        if (mine !== generation || seen !== asked) return;
        if (errorCode(e) === "e2e.server_unencrypted") set({ unencrypted: true });
      }
      try {
        const required = await e2eApi.required();
        if (mine === generation && seen === asked && typeof required === "boolean") set({ required });
      } catch { /* keeps the last answer */ }
    };
    return {
      ...initial,
      load() {
        asked += 1;
        if (running) return running;
        const mine = generation;
        const run = (async () => {
          let seen: number;
          do {
            seen = asked;
            await readOnce(mine, seen);
          } while (seen !== asked && mine === generation);
        })();
        running = run;
        void run.finally(() => { if (running === run) running = null; });
        return run;
      },
      askReachable(userId) {
        const mine = generation;
        e2eApi.personReady(userId).then((ready) => {
          if (mine !== generation || typeof ready !== "boolean" || get().reachable[userId] === ready) return;
          set({ reachable: { ...get().reachable, [userId]: ready } });
        }).catch(() => { /* unknown: nothing is said before the send */ });
      },
      setLost: (lost) => set({ lost, status: "replaced" }),
      recovered: () => set({ lost: null }),
      setHeld: (conversationId, code) => set({ held: { ...get().held, [conversationId]: code } }),
      clearHeld(conversationId) {
        if (!(conversationId in get().held)) return;
        const held = { ...get().held };
        delete held[conversationId];
        set({ held });
      },
      addMissed(conversationId, run) {
        const runs = get().missed[conversationId] ?? [];
        if (runs.some((r) => r.from_seq === run.from_seq && r.to_seq === run.to_seq)) return;
        set({ missed: { ...get().missed, [conversationId]: [...runs, { from_seq: run.from_seq, to_seq: run.to_seq }] } });
      },
      clearHeldChats(conversationIds) {
        const held = { ...get().held };
        for (const id of conversationIds) if (waitsOnNewCode(get(), id)) delete held[id];
        set({ held });
      },
      markOffered: () => set({ offered: true }),
      reset() {
        generation += 1;
        running = null;
        set({ ...initial, held: {}, missed: {}, reachable: {} });
      },
    };
  });
}

export const encryptionStore = createEncryptionStore();

/** Whether a chat's messages wait on a changed security code to be accepted. */
export function waitsOnNewCode(s: Pick<EncryptionState, "held">, conversationId: string): boolean {
  return s.held[conversationId] === "e2e.key_changed";
}

const NONE: readonly MissedRun[] = [];
/** The runs of the chat's messages this computer gave up by a join (one array while none). */
export function missedIn(s: Pick<EncryptionState, "missed">, conversationId: string): readonly MissedRun[] {
  return s.missed[conversationId] ?? NONE;
}

/** A direct message counts as encrypted before its group exists when encryption is required. */
export function isEncryptedChat(chat: { encrypted?: boolean | null; kind: string }, required: boolean): boolean {
  return chat.encrypted === true || (required && chat.kind === "dm");
}

// The link screens take recovery words too, and sit below this store.
export { normalizeWords } from "../../device_link";

export function randomBelow(n: number): number {
  const one = new Uint32Array(1);
  crypto.getRandomValues(one);
  return one[0] % n;
}

/** k distinct positions of 0..count-1, drawn at random, ascending. */
export function pickCheckPositions(count: number, k: number, below: (n: number) => number = randomBelow): number[] {
  const list = Array.from({ length: count }, (_, i) => i);
  for (let i = count - 1; i >= 1; i--) {
    const j = below(i + 1);
    [list[i], list[j]] = [list[j], list[i]];
  }
  return list.slice(0, k).sort((a, b) => a - b);
}
export const encryptionState = storeFace(encryptionStore);
