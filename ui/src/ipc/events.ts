// The event router: one subscription to each program event, payloads checked against
// the contract before any feature sees them. A chat event whose kind is unknown or whose
// keys do not hold their contract types is dropped (and counted), never delivered.
// The events that reach the page together are delivered together: a store that takes
// them as a batch folds them all and changes once, so the page draws once.
import { listen, listenMany, type Unlisten } from "./bridge";
import {
  CHAT_EVENT_TYPES, ENUM_VALUES, type ChatEvent, type ChatEventKind, type ChatEventOf, type EventName,
  type EventPayloads,
} from "./contract.gen";

const UUID = /^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$/;

/** Whether `value` holds the contract type `type` ("uuid", "int64?", "Message[]", an enum, a record). */
export function holdsType(value: unknown, type: string): boolean {
  if (type.endsWith("?")) return value === null || value === undefined || holdsType(value, type.slice(0, -1));
  if (type.endsWith("[]")) return Array.isArray(value) && value.every((v) => holdsType(v, type.slice(0, -2)));
  switch (type) {
    case "uuid": return typeof value === "string" && UUID.test(value);
    case "string": case "secret": return typeof value === "string";
    case "bool": return typeof value === "boolean";
    case "int": case "int64": return Number.isInteger(value);
    case "uint32": case "uint64": return Number.isInteger(value) && (value as number) >= 0;
    case "json": return value !== undefined;
    case "null": return value === null;
    default:
      if (type in ENUM_VALUES) return typeof value === "string" && ENUM_VALUES[type].includes(value);
      // Records are checked by their owners' stores; here only their shape.
      return typeof value === "object" && value !== null && !Array.isArray(value);
  }
}

/** A payload of "vy://chat" that is one of the contract's kinds with every key of its type. */
export function isChatEvent(value: unknown): value is ChatEvent {
  if (typeof value !== "object" || value === null) return false;
  const kind = (value as { kind?: unknown }).kind;
  if (typeof kind !== "string" || !Object.prototype.hasOwnProperty.call(CHAT_EVENT_TYPES, kind)) return false;
  const record = value as Record<string, unknown>;
  return CHAT_EVENT_TYPES[kind as ChatEventKind].every(([key, type]) => key in record && holdsType(record[key], type));
}

type Handler<T> = (value: T) => void;

/** Routes the chat events to the features that subscribed to their kinds. */
export class ChatEventRouter {
  private readonly byKind = new Map<string, Set<Handler<ChatEvent>>>();
  private readonly every = new Set<Handler<ChatEvent>>();
  private readonly batches = new Set<Handler<readonly ChatEvent[]>>();
  /** Payloads refused by the check. */
  dropped = 0;

  on<K extends ChatEventKind>(kind: K, handler: Handler<ChatEventOf<K>>): Unlisten {
    let set = this.byKind.get(kind);
    if (!set) this.byKind.set(kind, (set = new Set()));
    const h = handler as Handler<ChatEvent>;
    set.add(h);
    return () => { set?.delete(h); };
  }

  onEvery(handler: Handler<ChatEvent>): Unlisten {
    this.every.add(handler);
    return () => { this.every.delete(handler); };
  }

  /** Every event too, but the events delivered together in one call, in their order. */
  onBatch(handler: Handler<readonly ChatEvent[]>): Unlisten {
    this.batches.add(handler);
    return () => { this.batches.delete(handler); };
  }

  /** Checks one payload and hands it to its subscribers; false when it was dropped. */
  deliver(payload: unknown): boolean {
    return this.deliverAll([payload]) === 1;
  }

  /**
   * Checks payloads that came together and hands them on in their order: first to the
   * batch subscribers (the chat state among them, which the others read), then one by one
   * to the others. Returns how many were delivered.
   */
  deliverAll(payloads: readonly unknown[]): number {
    const events: ChatEvent[] = [];
    for (const p of payloads) {
      if (isChatEvent(p)) events.push(p);
      else this.dropped += 1;
    }
    if (!events.length) return 0;
    for (const h of [...this.batches]) h(events);
    for (const e of events) {
      for (const h of [...this.every]) h(e);
      for (const h of [...(this.byKind.get(e.kind) ?? [])]) h(e);
    }
    return events.length;
  }
}

export const chatEvents = new ChatEventRouter();

/** Subscribes the router to "vy://chat"; resolves to the removal function. */
export function startChatEvents(router: ChatEventRouter = chatEvents): Promise<Unlisten> {
  return listenMany("vy://chat", (payloads) => { router.deliverAll(payloads); });
}

/** Subscribes to another program event with its contract payload type. */
export function onEvent<E extends Exclude<EventName, "vy://chat">>(
  name: E, handler: Handler<EventPayloads[E]>,
): Promise<Unlisten> {
  return listen(name, (payload) => handler(payload as EventPayloads[E]));
}
