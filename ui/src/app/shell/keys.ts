// The window's keyboard shortcuts, and Escape closing the info panel or the open chat.
import { useEffect, type Dispatch, type RefObject, type SetStateAction } from "react";
import { isDialogOpen, matchesShortcut, modHeld } from "../../ui/keys";
import { chatState } from "../../features/chat";
import { threadState } from "../../features/threads";
import { searchState } from "../../features/search";
import { organise } from "../../features/organise";
import { stepChat, stepChatFilter, type ChatFilter } from "../../features/chat_list";
import { openChatAndFocus } from "./actions";
import type { ShellNow, View } from "./types";

export function useShellKeys({ view, state, setView, setPalette, setSettingsPage, newChat, setInfo, setFilter }: {
  view: View; state: RefObject<ShellNow>; setView(v: View): void; setPalette(open: boolean): void; setSettingsPage(page: string): void;
  newChat(): void; setInfo: Dispatch<SetStateAction<boolean>>; setFilter(f: ChatFilter): void;
}) {
  useEffect(() => {
    const toChats = () => setView("chats");
    const onKey = (e: KeyboardEvent) => {
      if (e.defaultPrevented || isDialogOpen()) return;
      const s = state.current;
      const act = (fn: () => void) => { e.preventDefault(); fn(); };
      if (matchesShortcut(e, "k")) return act(() => { toChats(); setPalette(true); });
      if (matchesShortcut(e, "f")) return act(() => {
        toChats();
        if (s.openId && !searchState.now().panel) searchState.now().setFind(true);
        else searchState.now().openPanel();
      });
      if (matchesShortcut(e, "f", true)) return act(() => { toChats(); searchState.now().openPanel(); });
      if (matchesShortcut(e, ",")) return act(() => { setSettingsPage("profile"); setView("settings"); });
      if (modHeld(e) && !e.altKey && !e.shiftKey && (e.code === "Slash" || e.key === "/")) {
        return act(() => { setSettingsPage(e.key === "/" ? "shortcuts" : "profile"); setView("settings"); });
      }
      if (s.view !== "chats") return;
      if (matchesShortcut(e, "n")) return act(newChat);
      if (matchesShortcut(e, "i")) { if (s.openId) act(() => setInfo((v) => !v)); return; }
      if (modHeld(e) && !e.altKey && !e.shiftKey && /^[1-9]$/.test(e.code.replace("Digit", "")) && e.code.startsWith("Digit")) {
        const c = s.visible()[Number(e.code.slice(5)) - 1];
        if (c) act(() => openChatAndFocus(c.id));
        return;
      }
      const ctrlTab = e.ctrlKey && !e.metaKey && !e.altKey && e.key === "Tab";
      const bracket = modHeld(e) && e.shiftKey && !e.altKey && (e.code === "BracketRight" || e.code === "BracketLeft");
      if (ctrlTab || bracket) {
        const back = ctrlTab ? e.shiftKey : e.code === "BracketLeft";
        return act(() => setFilter(stepChatFilter(s.filter, s.folders, back ? -1 : 1)));
      }
      const openChat = s.openId ? chatState.now().conversations[s.openId] : undefined;
      if (matchesShortcut(e, "u", true)) { if (openChat) act(() => void organise.markUnreadOnly(openChat)); return; }
      if (matchesShortcut(e, "a", true)) { if (openChat) act(() => void organise.toggleArchive(openChat)); return; }
      if (e.altKey && !e.ctrlKey && !e.metaKey && (e.key === "ArrowDown" || e.key === "ArrowUp")) {
        const unreadOnly = e.shiftKey;
        if (unreadOnly && e.key !== "ArrowDown") return;
        const next = stepChat(s.visible(), s.openId, e.key === "ArrowDown" ? 1 : -1, unreadOnly);
        if (next) act(() => { chatState.now().open(next.id).catch(() => undefined); });
      }
    };
    const menus = new WeakMap<KeyboardEvent, boolean>();
    const onEscCapture = (e: KeyboardEvent) => {
      if (e.key === "Escape") menus.set(e, !!document.querySelector('[role="dialog"], [role="alertdialog"], [role="menu"], [role="listbox"]'));
    };
    const onEsc = (e: KeyboardEvent) => {
      if (e.key !== "Escape" || e.defaultPrevented || e.isComposing || menus.get(e) || isDialogOpen()) return;
      const s = state.current;
      if (s.view !== "chats" || !s.openId) return;
      const th = threadState.now().open;
      if (th && th.conversationId === s.openId) return;
      e.preventDefault();
      if (s.info) setInfo(false); else chatState.now().close();
    };
    window.addEventListener("keydown", onKey);
    window.addEventListener("keydown", onEscCapture, true);
    window.addEventListener("keydown", onEsc);
    return () => {
      window.removeEventListener("keydown", onKey);
      window.removeEventListener("keydown", onEscCapture, true);
      window.removeEventListener("keydown", onEsc);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [view]);
}
