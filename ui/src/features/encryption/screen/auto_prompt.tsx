// Opens set-up or recovery by itself: once after sign-in, or every time while
// encryption is required and still missing.
import { useEffect, useState } from "react";
import { dialogFor, encryptionStore } from "../store/encryption_store";
import { SetupDialog } from "./setup_dialog";
import { RecoverDialog } from "./recover_dialog";

export function E2eAutoPrompt() {
  const status = encryptionStore((s) => s.status);
  const offered = encryptionStore((s) => s.offered);
  const required = encryptionStore((s) => s.required);
  const [open, setOpen] = useState<"setup" | "recover" | null>(null);
  useEffect(() => {
    if (open || (offered && !required)) return;
    if (status === "needs_setup") setOpen("setup");
    else if (status === "needs_recovery") setOpen("recover");
    else return;
    encryptionStore.getState().markOffered();
  }, [status, offered, required, open]);
  const shown = dialogFor(open, status);
  return (
    <>
      <SetupDialog open={shown === "setup"} onClose={() => setOpen(null)} mandatory={required} />
      <RecoverDialog open={shown === "recover"} onClose={() => setOpen(null)} mandatory={required} />
    </>
  );
}
