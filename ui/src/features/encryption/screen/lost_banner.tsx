// The banner while encryption has stopped on this computer.
import { ShieldOff } from "../../../ui/icons";
import { useKeepMounted } from "../../../ui/motion";
import { useTranslator } from "../../../i18n/i18n";
import { encryptionStore } from "../store/encryption_store";
import { useSignOutConfirm } from "./sign_out";

export function EncryptionLostBanner() {
  const t = useTranslator();
  const lost = encryptionStore((s) => s.lost);
  const { ask, leaving, dialog } = useSignOutConfirm();
  const { mounted, leaving: going } = useKeepMounted(lost !== null, 160);
  if (!mounted) return dialog;
  return (
    <>
      <div className="ban ban-danger" role="alert" data-leaving={going ? "" : undefined}>
        <ShieldOff size={18} />
        <span className="grow">{t("e2e.lostTitle")}</span>
        <button type="button" className="ban-btn" disabled={leaving} onClick={ask}>{t("e2e.signOut")}</button>
      </div>
      {dialog}
    </>
  );
}
