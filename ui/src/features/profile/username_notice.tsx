// The notice that an administrator changed the own username; the editor is the settings'.
import { useRichTranslator, useTranslator } from "../../i18n/i18n";
import { authState } from "../auth";
import { AtSign, X } from "../../ui/icons";
import { usernameNotice } from "./username";
import "./profile.css";

export function UsernameAdminNotice() {
  const t = useTranslator();
  const rt = useRichTranslator();
  const notice = usernameNotice((s) => s.notice);
  const me = authState.use((s) => (s.phase.kind === "ready" && s.phase.auth.kind === "signed_in" ? s.phase.auth.me : null));
  if (!notice || !me || notice.userId !== me.id || notice.username !== me.username) return null;
  return (
    <div className="alert alert-info un-admin" role="alert">
      <AtSign size={16} />
      <span>{rt("username.adminChanged", { name: <bdi dir="ltr">@{notice.username}</bdi> })}</span>
      <button type="button" className="ib ib-sm" aria-label={t("username.dismiss")} onClick={() => usernameNotice.getState().dismiss()}><X size={16} /></button>
    </div>
  );
}
