// The shell's side of the signed-in window's subscriptions (early_events.ts): the call
// events to the call store, the chat events through the features, in the order they came.
import { chatEvents } from "../../ipc/events";
import type { Me } from "../../ipc/types";
import { callState } from "../../features/calls";
import { setOwnUserId } from "../../features/people";
import { holdEarly } from "../early_events";
import { subscribeFeatures } from "../feature_events";

/** Takes the subscriptions for `me` (opened ahead or now); returns their stop. */
export function holdIntake(me: Me): () => void {
  // The features read the own id as the kept events reach them.
  setOwnUserId(me.id);
  const { source, release } = holdEarly(me.id);
  let offCalls: (() => void) | null = null;
  let gone = false;
  callState.now().listen((event, handler) => Promise.resolve(source.take(event, handler)))
    .then((u) => { if (gone) u(); else offCalls = u; }).catch(() => undefined);
  // Each feature takes the kinds it keeps.
  const unsubscribe = subscribeFeatures(chatEvents);
  const offChat = source.take("vy://chat", (payload) => { chatEvents.deliver(payload); });
  return () => { gone = true; offCalls?.(); offChat(); unsubscribe(); release(); };
}
