// The screens the first frame does not need. Each is a chunk of its own, fetched only
// after the chat list has been drawn, so that the start parses no more than it shows.
import { useEffect, useSyncExternalStore } from "react";
import { lazyScreen } from "../../ui/lazy";
import { chatState } from "../../features/chat";

const loadDeferred = () => import("./deferred");
export const ChatPane = lazyScreen(loadDeferred, "ChatPane");
export const SearchPanel = lazyScreen(loadDeferred, "SearchPanel");
export const ThreadPanel = lazyScreen(loadDeferred, "ThreadPanel");
export const ThreadsView = lazyScreen(loadDeferred, "ThreadsView");
export const ReceiptsPanel = lazyScreen(loadDeferred, "ReceiptsPanel");
export const RequiredUpdateDialog = lazyScreen(loadDeferred, "RequiredUpdateDialog");
export const SafetyDialogs = lazyScreen(loadDeferred, "SafetyDialogs");
export const E2eAutoPrompt = lazyScreen(loadDeferred, "E2eAutoPrompt");
export const DeleteMessagesDialog = lazyScreen(loadDeferred, "DeleteMessagesDialog");
export const MembershipDialogs = lazyScreen(loadDeferred, "MembershipDialogs");
export const FolderEditor = lazyScreen(loadDeferred, "FolderEditor");
export const RowMenu = lazyScreen(loadDeferred, "RowMenu");
export const SpacesHost = lazyScreen(loadDeferred, "SpacesHost");
export const MediaViewer = lazyScreen(loadDeferred, "MediaViewer");
export const CommandPalette = lazyScreen(() => import("../../features/command_palette/lazy"), "CommandPalette");
export const SettingsScreen = lazyScreen(() => import("../../features/settings/lazy"), "SettingsScreen");
export const NewChatDialog = lazyScreen(() => import("../../features/new_chat/lazy"), "NewChatDialog");

// Small, and fetched right after the shell itself, so keys typed into them just after
// the start are not lost.
void Promise.resolve().then(() => Promise.all([CommandPalette.preload(), NewChatDialog.preload()])).catch(() => undefined);

// A list that never loads (no local copy, no network) lets them come all the same.
const LIST_WAIT_MS = 1500;

let started = false;
const onStart = new Set<() => void>();
function startLater(): void {
  if (started) return;
  started = true;
  for (const fn of onStart) fn();
  void Promise.all([ChatPane.preload(), SettingsScreen.preload()]).catch(() => undefined);
}

/** True once the later screens may load: the window's dialogs mount from then on. */
export function useLaterStarted(): boolean {
  return useSyncExternalStore((fn) => { onStart.add(fn); return () => onStart.delete(fn); }, () => started);
}

/** Once the chat list is on screen, fetches the rest, so that what the user opens next is ready. */
export function useLaterScreens(): void {
  useEffect(() => {
    let frame = 0;
    const afterPaint = () => {
      // The frame after the list's own has been painted.
      frame = requestAnimationFrame(() => { frame = requestAnimationFrame(() => setTimeout(startLater, 0)); });
    };
    if (chatState.now().listLoaded) { afterPaint(); return () => cancelAnimationFrame(frame); }
    const timer = setTimeout(startLater, LIST_WAIT_MS);
    const off = chatState.follow((s) => {
      if (!s.listLoaded) return;
      off();
      clearTimeout(timer);
      afterPaint();
    });
    return () => { off(); clearTimeout(timer); cancelAnimationFrame(frame); };
  }, []);
}
