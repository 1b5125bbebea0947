// The features that take chat events; each one subscribes to the kinds it handles.
import type { Unlisten } from "../ipc/bridge";
import type { ChatEventRouter } from "../ipc/events";
import { subscribeChat } from "../features/chat";
import { subscribeThreads } from "../features/threads";
import { subscribeCalls } from "../features/calls";
import { subscribeUpdater } from "../features/updater";
import { subscribeComposer } from "../features/composer";
import { subscribeEncryption } from "../features/encryption";
import { subscribeProfile } from "../features/profile";
import { subscribeScheduled } from "../features/scheduled";
import { subscribeMembership } from "../features/membership";

// The chat state first: the others read it when their kinds arrive. The membership
// notices look at a batch before it (a chat removed is gone from it afterwards).
const FEATURES = [
  subscribeMembership, subscribeChat, subscribeThreads, subscribeCalls, subscribeUpdater, subscribeComposer, subscribeEncryption,
  subscribeProfile, subscribeScheduled,
];

export function subscribeFeatures(router: ChatEventRouter): Unlisten {
  const subs = FEATURES.map((subscribe) => subscribe(router));
  return () => subs.forEach((u) => u());
}
