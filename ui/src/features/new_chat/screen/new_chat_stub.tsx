import { useState } from "react";
import { useTranslator } from "../../../i18n/i18n";
import type { User } from "../../../ipc/types";
import { Dialog } from "../../../ui/dialog";
import { chatStore } from "../../chat";
import { MyLink, PeoplePicker } from "../../people";

/** Stands in for the new-chat dialog of the chat screens: the people picker (with the
 * prefilled query) and the own contact link; starting the chat is not here yet. */
export function NewChatStub({ query, onClose }: { query?: string; onClose(): void }) {
  const t = useTranslator();
  const contacts = chatStore((s) => s.contacts);
  const [selected, setSelected] = useState<User[]>([]);
  return (
    <Dialog open onClose={onClose} title={t("newChat.title")}>
      <PeoplePicker selected={selected} onChange={setSelected} contacts={contacts} initialQuery={query} />
      <MyLink />
    </Dialog>
  );
}
