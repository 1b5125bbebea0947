// Opening a space after it was created or joined: wait (at most 3 s) until the chat
// store knows the space and its default channel, then open that channel. The sidebar's
// list of expanded spaces belongs to the chat list; it is told through `onShown`.
import { chatState } from "../../chat";

const WAIT_MS = 3000;

export function findDefaultChannel(spaceId: string): string | null {
  const conversations = chatState.now().conversations;
  for (const c of Object.values(conversations)) {
    if (c.channel && c.channel.space_id === spaceId && c.channel.is_default) return c.id;
  }
  return null;
}

export function openSpace(spaceId: string, onShown?: (spaceId: string) => void): Promise<void> {
  const known = () => (chatState.now().spaces ?? []).some((s) => s.id === spaceId);
  return new Promise((resolve) => {
    let unsubscribe = () => {};
    const finish = () => {
      clearTimeout(timer);
      unsubscribe();
      if (known()) {
        onShown?.(spaceId);
        const channel = findDefaultChannel(spaceId);
        if (channel) void chatState.now().open(channel);
      }
      resolve();
    };
    const timer = setTimeout(finish, WAIT_MS);
    const ready = () => known() && findDefaultChannel(spaceId) !== null;
    if (ready()) { finish(); return; }
    unsubscribe = chatState.follow(() => { if (ready()) finish(); });
  });
}
