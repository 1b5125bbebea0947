// Opens set-up or recovery by itself: once after sign-in, or every time while
// encryption is required and still missing.
import { useEffect, useState } from "react";
import { encryptionStore } from "../store/encryption_store";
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
  return (
    <>
      <SetupDialog open={open === "setup"} onClose={() => setOpen(null)} mandatory={required} />
      <RecoverDialog open={open === "recover"} onClose={() => setOpen(null)} mandatory={required} />
    </>
  );
}
