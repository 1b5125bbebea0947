// The chat events and their snapshot, asked for as soon as the restore says who is
// signed in, while the shell's chunk still loads: the list's rows are there when the
// shell first draws. What arrives before the shell takes the feed over is held for it.
import { chatApi } from "../ipc/api";
import { listenMany, type Unlisten } from "../ipc/bridge";
import type { ChatEventRouter } from "../ipc/events";

interface Feed { held: unknown[][]; sink: ((payloads: unknown[]) => void) | null; off: Promise<Unlisten> }

let early: Feed | null = null;

/** Subscribes to the chat events and asks for the snapshot once subscribed. */
export function startChatFeedEarly(): void {
  if (early) return;
  const feed: Feed = { held: [], sink: null, off: Promise.resolve(() => undefined) };
  feed.off = listenMany("vy://chat", (payloads) => { if (feed.sink) feed.sink(payloads); else feed.held.push(payloads); });
  feed.off.then(() => chatApi.snapshot()).catch(() => undefined);
  early = feed;
}

/** The feed started early, handed to the router with what it held; null when none was. */
export function adoptChatFeed(router: ChatEventRouter): Promise<Unlisten> | null {
  const feed = early;
  early = null;
  if (!feed) return null;
  feed.sink = (payloads) => { router.deliverAll(payloads); };
  for (const payloads of feed.held.splice(0)) router.deliverAll(payloads);
  return feed.off;
}

/** Ends a feed no shell took over (signed out before it drew). */
export function dropChatFeed(): void {
  const feed = early;
  early = null;
  feed?.off.then((u) => u(), () => undefined);
}
