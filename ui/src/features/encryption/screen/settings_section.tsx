// The encryption section of the security settings.
import { useEffect, useState } from "react";
import { Button } from "../../../ui/button";
import { Lock } from "../../../ui/icons";
import { useTranslator } from "../../../i18n/i18n";
import { dialogFor, encryptionStore } from "../store/encryption_store";
import { ApproveDeviceDialog } from "../parts/link_dialogs";
import { SetupDialog } from "./setup_dialog";
import { RecoverDialog } from "./recover_dialog";
import { EraseButton, useSignOutConfirm } from "./sign_out";

const LINE = { ready: "e2e.statusReady", needs_setup: "e2e.statusNeedsSetup", needs_recovery: "e2e.statusNeedsRecovery", replaced: "e2e.statusReplaced" } as const;

export function E2eSettingsSection() {
  const t = useTranslator();
  const status = encryptionStore((s) => s.status);
  const [open, setOpen] = useState<"setup" | "recover" | "approve" | null>(null);
  const signOut = useSignOutConfirm();
  useEffect(() => { void encryptionStore.getState().load(); }, []);
  const shown = dialogFor(open, status);
  if (status === null || status === "off") return null;
  const ready = status === "ready";
  return (
    <section className="s-sec" aria-labelledby="e2e-h">
      <h3 id="e2e-h">{t("e2e.title")}</h3>
      <div className="s-card e2e-card">
        <span className={ready ? "s-icon s-icon-on" : "s-icon"}><Lock size={20} /></span>
        <div className="grow">
          <p>{t(LINE[status])}</p>
          {status === "replaced" && <p className="s-note">{t("e2e.lostBody")}</p>}
          {ready && <p className="s-note">{t("e2e.eraseNote")}</p>}
          <div className="s-actions">
            {status === "needs_setup" && <Button variant="primary" onClick={() => setOpen("setup")}>{t("e2e.setUp")}</Button>}
            {status === "needs_recovery" && <Button variant="primary" onClick={() => setOpen("recover")}>{t("e2e.enterKey")}</Button>}
            {ready && (
              <>
                <Button variant="secondary" data-testid="link-computer" onClick={() => setOpen("approve")}>{t("e2e.linkComputer")}</Button>
                <EraseButton />
              </>
            )}
            {status === "replaced" && <Button variant="primary" busy={signOut.leaving} onClick={signOut.ask}>{t("e2e.signOut")}</Button>}
          </div>
        </div>
      </div>
      <SetupDialog open={shown === "setup"} onClose={() => setOpen(null)} mandatory={false} />
      <RecoverDialog open={shown === "recover"} onClose={() => setOpen(null)} mandatory={false} />
      <ApproveDeviceDialog open={open === "approve"} onClose={() => setOpen(null)} />
      {signOut.dialog}
    </section>
  );
}
