// What the shell does to open a chat or put files into one.
import type { StagedFile } from "../../ipc/types";
import { filesApi } from "../../ipc/api";
import { currentLang, translate } from "../../i18n/i18n";
import { formatDateTime } from "../../ui/format";
import { currentZoom } from "../../theme/look";
import { prefersReducedMotion } from "../../ui/motion";
import { chatState } from "../../features/chat";
import { composerState } from "../../features/composer";
import { threadState } from "../../features/threads";
import { toastState } from "../../features/toast";
import { pickChatState } from "../../features/chat_list";
import { send_block, type ConversationFacts } from "../../features/message";

/** Fades a ghost of the previous chat pane over the new one. */
export function chatSwitchFade(): void {
  const pane = document.querySelector<HTMLElement>("section.chat:not([data-ghost])");
  if (!pane || typeof pane.animate !== "function") return;
  document.querySelectorAll("[data-ghost]").forEach((g) => g.remove());
  const ghost = pane.cloneNode(true) as HTMLElement;
  ghost.setAttribute("data-ghost", "");
  ghost.setAttribute("aria-hidden", "true");
  ghost.removeAttribute("aria-label");
  ghost.inert = true;
  ghost.removeAttribute("id");
  ghost.querySelectorAll("[id]").forEach((el) => el.removeAttribute("id"));
  ghost.querySelectorAll("video").forEach((v) => { v.autoplay = false; v.preload = "none"; });
  const srcAreas = pane.querySelectorAll("textarea"), dstAreas = ghost.querySelectorAll("textarea");
  srcAreas.forEach((a, i) => { if (dstAreas[i]) dstAreas[i].value = a.value; });
  const r = pane.getBoundingClientRect();
  // The ghost is laid out afresh while the new chat is: it takes only the rows in view,
  // and its lists show their place by a shift, as a scroll would lay it out there and then.
  const srcLists = pane.querySelectorAll<HTMLElement>(".msgs"), dstLists = ghost.querySelectorAll<HTMLElement>(".msgs");
  srcLists.forEach((l, i) => {
    const d = dstLists[i];
    if (!d) return;
    const box = l.getBoundingClientRect();
    const dstRows = d.querySelectorAll(".tl-row");
    l.querySelectorAll(".tl-row").forEach((row, k) => {
      const b = row.getBoundingClientRect();
      if (b.bottom < box.top || b.top > box.bottom) dstRows[k]?.remove();
    });
    const top = l.scrollTop;
    if (!top) return;
    d.style.overflow = "hidden";
    for (const child of d.children) (child as HTMLElement).style.translate = `0 ${-top}px`;
  });
  Object.assign(ghost.style, {
    position: "fixed", top: `${r.top}px`, left: `${r.left}px`, width: `${r.width}px`, height: `${r.height}px`, margin: "0", zIndex: "30",
    pointerEvents: "none", contain: "strict",
  });
  pane.after(ghost);
  const anim = ghost.animate([{ opacity: 1 }, { opacity: 0 }], { duration: prefersReducedMotion() ? 100 : 120, easing: "ease-out", fill: "forwards" });
  anim.onfinish = () => ghost.remove();
  anim.oncancel = () => ghost.remove();
}

function focusComposer(): void {
  requestAnimationFrame(() => document.querySelector<HTMLTextAreaElement>("textarea.cin")?.focus());
}

export function openChatAndFocus(chatId: string): void {
  threadState.now().setView(false);
  chatState.now().open(chatId).catch(() => undefined).then(focusComposer);
}

/** Why the chat takes no files, in its own words (only admins, until when), or null. */
export function sendBlockedText(chatId: string): string | null {
  const c = chatState.now().conversations[chatId];
  const block = c ? send_block(c as unknown as ConversationFacts) : null;
  if (!block) return null;
  const lang = currentLang();
  if (block === "admins") return translate(lang, "mod.onlyAdmins");
  if (block === "other") return translate(lang, "mod.cantSend");
  const until = c?.moderation?.restricted_until ?? "";
  const at = Date.parse(until);
  if (Number.isNaN(at) || at >= Date.parse("9000-01-01T00:00:00Z")) return translate(lang, "mod.cantSendLifted");
  return translate(lang, "mod.cantSendUntil", { when: formatDateTime(until, lang) });
}

export function stageIntoChat(files: StagedFile[], target: string | null): void {
  if (!target) { pickChatState.now().ask(files); return; }
  const blocked = sendBlockedText(target);
  if (blocked) {
    // not attached anywhere: nothing keeps them staged
    toastState.now().show("error", blocked);
    for (const f of files) filesApi.unstage(f.token).catch(() => undefined);
    return;
  }
  composerState.now().addStaged(target, files);
  if (chatState.now().openId === target) composerState.now().focus();
  else openChatAndFocus(target);
}

/** The chat row under a point of the window, for files dropped on it. */
export function dropRowAt(x: number, y: number): string | null {
  const z = currentZoom();
  const el = document.elementFromPoint(x / z, y / z);
  return el?.closest("[data-drop-chat]")?.getAttribute("data-drop-chat") ?? null;
}
