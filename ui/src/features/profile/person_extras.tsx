// A person's status and phone, as the person card and a direct chat's details show them.
import { useEffect, useState } from "react";
import { chatApi } from "../../ipc/api";
import type { User } from "../../ipc/types";
import { useTranslator } from "../../i18n/i18n";
import { chatState } from "../chat";
import { useClockUntil } from "../../ui/clock";
import { Phone } from "../../ui/icons";
import { activeStatus, statusChangeAt } from "./status";
import { StatusLine } from "./status_view";

export function PersonExtras({ user }: { user: User }) {
  const t = useTranslator();
  const known = chatState.use((s) => s.people[user.id]) ?? user;
  const [phone, setPhone] = useState<string | null>(user.phone ?? null);
  const now = useClockUntil((t) => statusChangeAt(known.custom_status, t));
  useEffect(() => {
    let gone = false;
    setPhone(user.phone ?? null);
    chatApi.user(user.id).then((u) => { if (!gone) setPhone((u as User | null)?.phone ?? null); }).catch(() => undefined);
    return () => { gone = true; };
  }, [user.id, known.display_name]); // eslint-disable-line react-hooks/exhaustive-deps
  const status = activeStatus(known.custom_status, now);
  if (!status && !phone) return null;
  return (
    <div className="person-extras">
      <StatusLine person={known} />
      {phone && (
        <div className="person-phone">
          <Phone size={16} aria-hidden="true" />
          <span className="visually-hidden">{t("settings.phone")}</span>
          <span dir="ltr" className="person-phone-number">{phone}</span>
        </div>
      )}
    </div>
  );
}
