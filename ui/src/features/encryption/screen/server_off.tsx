// The blocking screen while the server says it does not encrypt chats.
import { useState } from "react";
import { authState } from "../../auth";
import { Button } from "../../../ui/button";
import { ShieldOff } from "../../../ui/icons";
import { useTranslator } from "../../../i18n/i18n";

export function ServerOffScreen() {
  const t = useTranslator();
  const [busy, setBusy] = useState(false);
  return (
    <main className="boot">
      <div className="boot-card" role="alert" aria-labelledby="unencrypted-title">
        <ShieldOff size={32} />
        <h1 id="unencrypted-title">{t("e2e.serverOffTitle")}</h1>
        <p>{t("e2e.serverOffBody")}</p>
        <Button variant="primary" autoFocus busy={busy}
          onClick={() => { setBusy(true); void authState.now().signOut(false).finally(() => setBusy(false)); }}>
          {t("e2e.signOut")}
        </Button>
      </div>
    </main>
  );
}
