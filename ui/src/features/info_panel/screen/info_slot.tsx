// The info panel beside the open chat; of a direct chat it also holds the block and
// report entries.
import type { ReactNode } from "react";
import type { ConversationSummary } from "../../../ipc/types";
import { chatApi } from "../../../ipc/api";
import { translate, currentLang, useTranslator } from "../../../i18n/i18n";
import { useKeepMounted } from "../../../ui/motion";
import { chatState, isContact } from "../../chat";
import { show_failure } from "../../message";
import { toastState } from "../../toast";
import { safetyDialogsState } from "../../people";
import { PersonExtras } from "../../profile";
import { InfoPanel } from "./info_panel";
import { SharedMedia } from "./shared_media";

function SafetyEntries({ entry }: { entry: ConversationSummary }) {
  const t = useTranslator();
  const person = entry.other_user;
  const blocked = chatState.use((s) => !!person && !!s.blocks?.some((b) => b.user.id === person.id));
  const contact = chatState.use((s) => isContact(s, person?.id));
  if (entry.kind !== "dm" || !person) return null;
  const name = person.display_name;
  return (
    <>
    <PersonExtras user={person} />
    <div className="panel-actions">
      <button type="button" className="btn btn-secondary" onClick={() => {
        const change = contact ? chatApi.removeContact(person.id) : chatApi.addContact(person.id);
        change.then(() => toastState.now().show("ok", translate(currentLang(), contact ? "contacts.removed" : "contacts.added", { name })), show_failure);
      }}>{t(contact ? "contacts.remove" : "contacts.add")}</button>
      {blocked ? (
        <button type="button" className="btn btn-secondary" onClick={() => chatApi.unblock(person.id).catch(show_failure)}>
          {t("block.unblockAction", { name })}
        </button>
      ) : (
        <button type="button" className="btn btn-secondary" onClick={() => safetyDialogsState.now().askBlock({ userId: person.id, name })}>
          {t("block.action", { name })}
        </button>
      )}
      <button type="button" className="btn btn-secondary" onClick={() => safetyDialogsState.now().askReport({
        conversationId: entry.id, messageId: null, userId: person.id, name, encrypted: entry.encrypted,
      })}>{t("report.person", { name })}</button>
    </div>
    </>
  );
}

export function InfoSlot({ open, entry, status, onClose }: { open: boolean; entry?: ConversationSummary; status?: ReactNode; onClose?(): void }) {
  const { mounted, leaving } = useKeepMounted(open, 180);
  if (!mounted) return null;
  return (
    <aside className="panel-slot" data-leaving={leaving ? "" : undefined} aria-hidden={leaving || undefined} inert={leaving || undefined}>
      <div className="panel">
        {entry && <InfoPanel entry={entry} status={status} onClose={onClose}>{entry.kind !== "saved" && <SharedMedia key={entry.id} conversationId={entry.id} />}<SafetyEntries entry={entry} /></InfoPanel>}
      </div>
    </aside>
  );
}
