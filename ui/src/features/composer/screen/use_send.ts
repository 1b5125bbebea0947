// Sending what the composer holds: an edit, a text with its link preview, or the staged
// files in batches with the caption on the last; a failed send puts the text back.
import { useState } from "react";
import type { SendOptions, StagedFile } from "../../../ipc/types";
import { chatApi } from "../../../ipc/api";
import type { Translator } from "../../../i18n/i18n";
import { isFuture } from "../../../ui/format";
import { show_failure, type Message } from "../../message";
import { toastState } from "../../toast";
import { groupForSending, movePreviews, releasePreviews } from "../../media";
import { scheduledNotice } from "../../scheduled";
import { composerStore } from "../store/composer_store";
import { clearSentDraft, countDraftSent, draftsKeptHere } from "../store/draft_memory";
import { EMPTY_DRAFT } from "../parts/draft_rules";
import { PREVIEW_WAIT_MS, type lengthState } from "../parts/composer_rules";
import { linkPreviews } from "../parts/preview_cache";

/** The reply target a send carries: its message id and quote. */
export interface ReplyTarget { id: string; quote: string | null | undefined }

function optionsOf(target: ReplyTarget | undefined, extra: Partial<SendOptions> = {}): SendOptions {
  return {
    reply_to_id: target?.id ?? null, reply_quote: target ? target.quote ?? null : null, silent: false, no_preview: false,
    send_at: null, thread_root_id: null, also_in_chat: false, ...extra,
  };
}

/** A failed send's text comes back to the box; what was typed since stays after it. */
export function giveBack(chatId: string, text: string): void {
  const now = composerStore.getState().drafts[chatId] ?? "";
  composerStore.getState().setDraft(chatId, now.trim() ? `${text}\n${now}` : text);
}

export function useSend({ chatId, draft, staged, editing, target, len, waiting, noteSend, encrypted, saved, url, noPreview, clearRemovedUrl, t }: {
  chatId: string; draft: string; staged: StagedFile[]; editing: Message | undefined; target: ReplyTarget | undefined;
  len: ReturnType<typeof lengthState>; waiting: boolean; noteSend(): void;
  encrypted: boolean; saved: boolean; url: string | null; noPreview: boolean; clearRemovedUrl(): void; t: Translator;
}) {
  // an edit under way belongs to the chat it was sent from
  const [busyIn, setBusyIn] = useState<string | null>(null);
  const busy = busyIn === chatId;
  const setBusy = (on: boolean) => setBusyIn((b) => (on ? chatId : b === chatId ? null : b));

  // An encrypted chat's draft kept on this computer goes with the send that emptied the
  // box, not at the keeper's next save: a kill in between would bring it back at the start.
  const forgetKept = () => { if (encrypted) draftsKeptHere.keep(chatId, EMPTY_DRAFT); };

  const sendFiles = (caption: string, extra: Partial<SendOptions>) => {
    const files = composerStore.getState().takeStaged(chatId);
    const hadDraft = !extra.send_at && countDraftSent(chatId);
    if (!extra.send_at) noteSend();
    composerStore.getState().setDraft(chatId, "");
    composerStore.getState().cancel(chatId);
    forgetKept();
    const batches = groupForSending(files);
    const sent = batches.map((batch, i) => {
      const options = optionsOf(i === 0 ? target : undefined, extra);
      const cap = i === batches.length - 1 ? caption : "";
      const id = crypto.randomUUID();
      // The staged pictures become the pending message's, so it shows as tiles from the start.
      batch.forEach((f, index) => movePreviews(f.token, id, index));
      const p = batch.length > 1
        ? chatApi.sendAlbum(chatId, id, batch.map((f) => f.token), cap, options)
        : chatApi.sendFile(chatId, id, batch[0].token, cap, options);
      return p.then(() => true, (err) => {
        releasePreviews(id, 0);
        composerStore.getState().addStaged(chatId, batch);
        if (cap) giveBack(chatId, cap);
        show_failure(err);
        return false;
      });
    });
    const at = extra.send_at;
    if (at) void Promise.all(sent).then((ok) => { if (ok[ok.length - 1]) scheduledNotice(at, saved); });
    else void Promise.all(sent).then((ok) => { if (ok.every(Boolean)) clearSentDraft(chatId, hadDraft); });
  };

  /** A scheduled send that fails rejects, so the picker stays open. */
  const send = async (extra: Partial<SendOptions> = {}) => {
    if (waiting && !editing) return;
    const text = draft.trim();
    if (staged.length && !editing) {
      if (len.tooLong) return;
      sendFiles(text, extra);
      return;
    }
    if (!text || len.tooLong || busy) return;
    if (editing) {
      if (text === (editing.body ?? "").trim()) { composerStore.getState().cancel(chatId); return; }
      if (!isFuture(editing.editable_until)) { toastState.now().show("error", t("error.message.edit_window_expired")); return; }
      setBusy(true);
      try {
        await chatApi.edit(editing.id, text);
        composerStore.getState().cancel(chatId);
      } catch (err) { show_failure(err); } finally { setBusy(false); }
      return;
    }
    const id = crypto.randomUUID();
    const options = optionsOf(target, { no_preview: noPreview, ...extra });
    composerStore.getState().setDraft(chatId, "");
    composerStore.getState().cancel(chatId);
    forgetKept();
    clearRemovedUrl();
    const hadDraft = !extra.send_at && countDraftSent(chatId);
    if (!extra.send_at) noteSend();
    if (encrypted && url && !noPreview) {
      const preview = await Promise.race([
        linkPreviews.get(url),
        new Promise<null>((r) => setTimeout(() => r(null), PREVIEW_WAIT_MS)),
      ]);
      if (preview) options.link_preview = preview;
    }
    try {
      await chatApi.send(chatId, id, text, options);
      if (!extra.send_at) clearSentDraft(chatId, hadDraft);
      if (extra.silent) toastState.now().show("ok", t("chat.silentSent"));
      if (extra.send_at) scheduledNotice(extra.send_at, saved);
    } catch (err) {
      giveBack(chatId, text);
      show_failure(err);
      if (extra.send_at) throw err;
    }
  };

  return { busy, send };
}
