// People met by id only (a forwarded message's author, a search hit's sender) and not
// known to the chat store: each is fetched once with users_get and kept here, so every
// screen that names them re-renders when the answer arrives.
import { useEffect } from "react";
import { create } from "zustand";
import { chatApi } from "../../../ipc/api";
import type { User } from "../../../ipc/types";

interface PeopleLookup { users: Record<string, User> }

export const peopleLookupStore = create<PeopleLookup>(() => ({ users: {} }));
const asked = new Set<string>();

/** Fetches the people not asked for yet; a failure is left as it is (the name stays unknown). */
export function learnPeople(ids: Iterable<string>): void {
  for (const id of ids) {
    if (!id || asked.has(id)) continue;
    asked.add(id);
    chatApi.user(id).then(
      (u) => peopleLookupStore.setState((s) => ({ users: { ...s.users, [id]: u } })),
      () => undefined,
    );
  }
}

/** The looked-up people, asking for those of `ids` not asked for yet. */
export function useLookedUpPeople(ids: string[]): Record<string, User> {
  const key = ids.join(",");
  useEffect(() => { if (key) learnPeople(key.split(",")); }, [key]);
  return peopleLookupStore((s) => s.users);
}

/** Forgets every answer (sign-out). */
export function resetPeopleLookup(): void {
  asked.clear();
  peopleLookupStore.setState({ users: {} });
}
