// The signed-in window's subscriptions and its snapshot, asked as soon as the account is
// known, while the shell's module is still on its way: each event is kept, in order,
// until the shell hands it its handler, then goes straight to it. So the program builds
// the snapshot while the page loads the shell, and no event is lost or delivered twice.
import { callApi, chatApi } from "../ipc/api";
import { listen, type Unlisten } from "../ipc/bridge";

/** The events the shell takes from its start: the calls' before the chat's. */
export const EARLY_EVENTS = ["vy://call-state", "vy://call-say", "vy://chat"] as const;
export type EarlyEvent = (typeof EARLY_EVENTS)[number];

type Handler = (payload: unknown) => void;

/** One account's subscriptions; `take` gives an event its handler once. */
export interface EarlySource {
  readonly me: string;
  take(event: EarlyEvent, handler: Handler): Unlisten;
  stop(): void;
}

function openSource(me: string): EarlySource {
  let gone = false;
  const held = new Map<string, unknown[]>();
  const handlers = new Map<string, Handler>();
  const offs: Unlisten[] = [];
  // Calls left over from a previous run, then the call events, then the chat events.
  callApi.abandon().catch(() => undefined);
  for (const event of EARLY_EVENTS) {
    held.set(event, []);
    listen(event, (payload) => {
      const handler = handlers.get(event);
      if (handler) handler(payload);
      else held.get(event)?.push(payload);
    }).then((u) => {
      if (gone) { u(); return; }
      offs.push(u);
      // The snapshot only once the chat subscription is in place.
      if (event === "vy://chat") chatApi.snapshot().catch(() => undefined);
    }).catch(() => undefined);
  }
  return {
    me,
    take(event, handler) {
      const kept = held.get(event) ?? [];
      held.delete(event);
      handlers.set(event, handler);
      // As the shell hands them over: one handler's fault does not stop the events after it.
      for (const payload of kept) {
        if (gone) break;
        try { handler(payload); } catch (e) { setTimeout(() => { throw e; }); }
      }
      return () => { handlers.delete(event); };
    },
    stop() {
      gone = true;
      handlers.clear();
      held.clear();
      offs.forEach((u) => u());
      offs.length = 0;
    },
  };
}

let early: EarlySource | null = null;
let held = 0;

/** Opens the subscriptions for `me` ahead of the shell, unless a shell holds its own. */
export function openEarly(me: string): void {
  if (held > 0 || early?.me === me) return;
  early?.stop();
  early = openSource(me);
}

/** Closes subscriptions no shell has taken (the account went before the shell came). */
export function closeEarly(): void {
  early?.stop();
  early = null;
}

/** The shell's subscriptions: the ones opened ahead for the same account, else new ones. */
export function holdEarly(me: string): { source: EarlySource; release(): void } {
  const source = early?.me === me ? early : (early?.stop(), openSource(me));
  early = null;
  held += 1;
  return { source, release() { held -= 1; source.stop(); } };
}
