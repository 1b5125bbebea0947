// The scheduled-count button of a chat and the send of a composed message at a time.
import { useState } from "react";
import type { ConversationSummary } from "../../../ipc/types";
import { currentLang, translate, useTranslator } from "../../../i18n/i18n";
import { CalendarClock } from "../../../ui/icons";
import { toastState } from "../../toast";
import { clockText, dayLabel } from "../parts/time";
import { ScheduledList } from "./scheduled_list";

export function ScheduledButton({ entry, editing = false }: { entry: ConversationSummary; editing?: boolean }) {
  const t = useTranslator();
  const [open, setOpen] = useState(false);
  const reminder = entry.kind === "saved";
  const n = entry.scheduled_count;
  return (
    <>
      {n > 0 && !editing && (
        <button type="button" className="ib sch-btn" aria-label={t(reminder ? "schedule.remindersCount" : "schedule.listCount", { n })} onClick={() => setOpen(true)}>
          <CalendarClock size={20} /><span className="sch-count">{n}</span>
        </button>
      )}
      <ScheduledList conversationId={entry.id} open={open} onClose={() => setOpen(false)} reminder={reminder} />
    </>
  );
}

/** Whether the composer offers scheduling in this chat. */
export function mayScheduleIn(entry: ConversationSummary, e2eRequired: boolean): boolean {
  return !entry.encrypted && !(e2eRequired && entry.kind === "dm");
}

/** The toast after a scheduling send: when it will go (or remind). */
export function scheduledNotice(iso: string, reminder: boolean): void {
  const lang = currentLang();
  const m = new Date(iso);
  const when = translate(lang, "schedule.dayAt", {
    day: dayLabel(m, lang, { today: translate(lang, "chat.today"), tomorrow: translate(lang, "schedule.tomorrow") }, new Date()), time: clockText(m),
  });
  toastState.now().show("ok", translate(lang, reminder ? "schedule.remindSet" : "schedule.scheduledFor", { when }));
}
