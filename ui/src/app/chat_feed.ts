// The chat events, subscribed to as the start asks who is signed in, and their snapshot
// asked for as soon as the answer is someone, while the shell's chunk still loads: the
// list's rows come sooner. What arrives before the shell takes the feed over is held.
import { callApi, chatApi } from "../ipc/api";
import { listenMany, type Unlisten } from "../ipc/bridge";
import type { ChatEventRouter } from "../ipc/events";

interface Feed { held: unknown[][]; sink: ((payloads: unknown[]) => void) | null; off: Promise<Unlisten> }

let early: Feed | null = null;

/** Subscribes to the chat events, holding them for the shell. */
export function openChatFeed(): void {
  if (early) return;
  const feed: Feed = { held: [], sink: null, off: Promise.resolve(() => undefined) };
  feed.off = listenMany("vy://chat", (payloads) => { if (feed.sink) feed.sink(payloads); else feed.held.push(payloads); });
  feed.off.catch(() => undefined);
  early = feed;
}

/** Asks for the snapshot on the open feed, once it is subscribed; the calls a previous
 *  run left are ended first, so the snapshot shows none of them. */
export function askChatSnapshot(): void {
  if (!early) return;
  callApi.abandon().catch(() => undefined);
  early.off.then(() => chatApi.snapshot()).catch(() => undefined);
}

/** True while a feed opened early waits for the shell. */
export function chatFeedWaiting(): boolean {
  return early !== null;
}

/** The feed opened early, handed to the router with what it held; null when none was. */
export function adoptChatFeed(router: ChatEventRouter): Promise<Unlisten> | null {
  const feed = early;
  early = null;
  if (!feed) return null;
  feed.sink = (payloads) => { router.deliverAll(payloads); };
  for (const payloads of feed.held.splice(0)) router.deliverAll(payloads);
  return feed.off;
}

/** Ends a feed no shell takes over (no one signed in, or signed out before it drew). */
export function dropChatFeed(): void {
  const feed = early;
  early = null;
  feed?.off.then((u) => u(), () => undefined);
}
