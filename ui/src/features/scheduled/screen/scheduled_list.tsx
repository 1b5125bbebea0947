import { useEffect, useRef, useState } from "react";
import { chatApi } from "../../../ipc/api";
import { errorCode } from "../../../ipc/invoke";
import type { ScheduledMessage } from "../../../ipc/types";
import { errorKey, useLang, useTranslator } from "../../../i18n/i18n";
import { Dialog } from "../../../ui/dialog";
import { Button } from "../../../ui/button";
import { albumText } from "../../../ui/counts";
import { shownName } from "../../../ui/format";
import { AlertTriangle, CalendarClock, FileText, Image, Mic, Pencil, Send, Trash2 } from "../../../ui/icons";
import { chatState } from "../../chat";
import { toastState } from "../../toast";
import { clockText, dayLabel, type Lang } from "../parts/time";
import { isPlayableVideo } from "../parts/playable_video";
import { SchedulePicker } from "./schedule_picker";

const NONE: ScheduledMessage[] = [];

export function ScheduledFileLine({ item }: { item: ScheduledMessage }) {
  const t = useTranslator();
  const files = item.attachments ?? [];
  if (item.kind === "voice") return <div className="sch-file"><Mic size={14} /> {t("chat.voicePreview")}</div>;
  if (!files.length) return null;
  const visual = files.every((a) => (a.content_type ?? "").startsWith("image/") || isPlayableVideo(a.content_type));
  if (visual) {
    const text = files.length > 1 ? albumText(t, files.map((a) => (isPlayableVideo(a.content_type) ? "video" : "photo")))
      : isPlayableVideo(files[0].content_type) ? t("media.video") : t("media.photo");
    return <div className="sch-file"><Image size={14} /> {text}</div>;
  }
  return <div className="sch-file"><FileText size={14} /> <bdi>{files.length > 1 ? t("media.files", { n: files.length }) : shownName(files[0].filename)}</bdi></div>;
}

/** The toast text of a failed action on a scheduled message. */
export function scheduledErrorKey(code: string) {
  return code === "scheduled.already_sent" ? "schedule.alreadySent" as const : errorKey(code);
}

export interface ScheduledListProps { conversationId: string; open: boolean; onClose(): void; reminder: boolean }

export function ScheduledList({ conversationId, open, onClose, reminder }: ScheduledListProps) {
  const t = useTranslator();
  const lang = useLang() as Lang;
  const items = chatState.use((s) => s.scheduled[conversationId] ?? NONE);
  const [loading, setLoading] = useState(false);
  const [running, setRunning] = useState<string | null>(null);
  const [editing, setEditing] = useState<{ id: string; text: string } | null>(null);
  const [moving, setMoving] = useState<ScheduledMessage | null>(null);
  const seen = useRef(items.length);
  useEffect(() => {
    if (!open) return;
    setLoading(true);
    chatApi.scheduled(conversationId).catch(() => undefined).finally(() => setLoading(false));
  }, [open, conversationId]);
  useEffect(() => {
    if (open && seen.current > 0 && items.length === 0) onClose();
    seen.current = items.length;
  }, [items.length, open, onClose]);
  const fail = (e: unknown) => toastState.now().show("error", t(scheduledErrorKey(errorCode(e))));
  const act = async (id: string, run: () => Promise<unknown>, ok?: Parameters<typeof t>[0]) => {
    setRunning(id);
    try { await run(); if (ok) toastState.now().show("ok", t(ok)); } catch (e) { fail(e); } finally { setRunning(null); }
  };
  const saveEdit = async (item: ScheduledMessage) => {
    if (!editing) return;
    if (item.kind === "text" && !editing.text.trim()) return;
    setRunning(item.id);
    try { await chatApi.editScheduled(item.id, editing.text); setEditing(null); } catch (e) { fail(e); } finally { setRunning(null); }
  };
  const now = new Date();
  const words = { today: t("chat.today"), tomorrow: t("schedule.tomorrow") };
  const groups: { label: string; items: ScheduledMessage[] }[] = [];
  for (const it of items) {
    const label = dayLabel(new Date(it.send_at), lang, words, now);
    if (groups.length && groups[groups.length - 1].label === label) groups[groups.length - 1].items.push(it);
    else groups.push({ label, items: [it] });
  }
  return (
    <>
      <Dialog open={open && !moving} onClose={onClose} title={t(reminder ? "schedule.remindersTitle" : "schedule.listTitle")} wide>
        {items.length === 0 && <p className="empty">{t(loading ? "schedule.loading" : "schedule.none")}</p>}
        {groups.map((g, gi) => (
          <section key={gi} className="sch-day" aria-labelledby={`sch-day-${gi}`}>
            <h3 className="sch-day-label" id={`sch-day-${gi}`}>{g.label}</h3>
            <ul className="sch-list">
              {g.items.map((it) => {
                const failed = it.status === "failed";
                const busy = running === it.id;
                const isEditing = editing?.id === it.id;
                return (
                  <li key={it.id} className={failed ? "sch-item sch-failed" : "sch-item"} data-testid="scheduled-item">
                    <div className="sch-main">
                      <div className="sch-time">{failed ? <AlertTriangle size={14} /> : <CalendarClock size={14} />} {clockText(new Date(it.send_at))}</div>
                      {(it.attachments?.length > 0 || it.kind === "voice") && <ScheduledFileLine item={it} />}
                      {isEditing ? (
                        <div className="sch-edit">
                          <textarea
                            className="sch-edit-box" rows={3} dir="auto" autoFocus aria-label={t("schedule.editLabel")}
                            value={editing.text} onChange={(e) => setEditing({ id: it.id, text: e.target.value })}
                            onKeyDown={(e) => {
                              if (e.key === "Escape") { e.preventDefault(); e.stopPropagation(); setEditing(null); }
                              if (e.key === "Enter" && !e.shiftKey) { e.preventDefault(); void saveEdit(it); }
                            }}
                          />
                          <div className="sch-edit-foot">
                            <Button size="sm" variant="secondary" onClick={() => setEditing(null)}>{t("common.cancel")}</Button>
                            <Button size="sm" variant="primary" busy={busy} disabled={it.kind === "text" && !editing.text.trim()} onClick={() => saveEdit(it)}>{t("composer.save")}</Button>
                          </div>
                        </div>
                      ) : it.body ? <div className="sch-body" dir="auto">{it.body}</div> : null}
                      {failed && <div className="sch-why">{t("schedule.couldNotSend", { why: t(errorKey(it.failure_code ?? "client.unknown")) })}</div>}
                    </div>
                    <div className="sch-actions">
                      <button type="button" className="ib" disabled={busy} aria-label={t("schedule.sendNow")} onClick={() => act(it.id, () => chatApi.sendScheduledNow(it.id), "schedule.sentNow")}><Send size={16} /></button>
                      <button type="button" className="ib" disabled={busy} aria-label={t(failed ? "schedule.retryAt" : "schedule.move")} onClick={() => setMoving(it)}><CalendarClock size={16} /></button>
                      {!it.hold && it.kind !== "voice" && (
                        <button type="button" className="ib" disabled={busy} aria-label={t("schedule.edit")} onClick={() => setEditing({ id: it.id, text: it.body ?? "" })}><Pencil size={16} /></button>
                      )}
                      <button type="button" className="ib ib-danger" disabled={busy} aria-label={t("schedule.delete")} onClick={() => act(it.id, () => chatApi.cancelScheduled(it.id), "schedule.deleted")}><Trash2 size={16} /></button>
                    </div>
                  </li>
                );
              })}
            </ul>
          </section>
        ))}
      </Dialog>
      <SchedulePicker
        open={!!moving} reminder={reminder} onClose={() => setMoving(null)}
        current={moving && moving.status !== "failed" ? moving.send_at : null}
        onPick={async (iso) => {
          try { await chatApi.reschedule(moving!.id, iso); } catch (e) { fail(e); throw e; }
        }}
      />
    </>
  );
}
