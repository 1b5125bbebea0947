// The shell's line on the keyring: what this start found (encrypted chats forgotten
// at the last exit) and what this run will do (forget them at this exit). Closed for
// the run once the user closes it. The first line asks for the recovery key or a link:
// it goes once this computer reads its encrypted chats again.
import { KeyRound, X } from "../../../ui/icons";
import { useState } from "react";
import { useTranslator } from "../../../i18n/i18n";
import { useKeyringState } from "../parts/keyring";

let closed = false;

export function KeyringBanner({ encryptionReady = false }: { encryptionReady?: boolean }) {
  const t = useTranslator();
  const state = useKeyringState();
  const [hidden, setHidden] = useState(closed);
  const forgot = !!state?.forgot && !encryptionReady;
  if (hidden || !state || (state.kept && !forgot)) return null;
  return (
    <div className="ban ban-warn keyring-ban" role="status">
      <KeyRound size={18} />
      <span className="grow">
        {forgot && <span className="keyring-line">{t("keyring.forgot")}</span>}
        {!state.kept && <span className="keyring-line">{t("keyring.noKeyring")}</span>}
      </span>
      <button type="button" className="ban-btn" aria-label={t("common.close")} onClick={() => { closed = true; setHidden(true); }}>
        <X size={16} />
      </button>
    </div>
  );
}
