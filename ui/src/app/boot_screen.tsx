import { useEffect, useRef } from "react";
import { TriangleAlert, WifiOff } from "../ui/icons";
import { errorKey, useTranslator } from "../i18n/i18n";
import { authState } from "../features/auth";
import { Button } from "../ui/button";
import { ProductMark } from "../ui/pieces";

export function isOfflineCode(code: string): boolean {
  return code.startsWith("network.") || code === "server.error";
}

export function BootScreen() {
  const t = useTranslator();
  const phase = authState.use((s) => s.phase);
  const retry = useRef<HTMLButtonElement>(null);
  const failed = phase.kind === "restore_failed";
  useEffect(() => { if (failed) retry.current?.focus(); }, [failed]);
  if (phase.kind !== "restore_failed") {
    return (
      <div className="boot">
        <div className="boot-card" aria-busy="true">
          <ProductMark size={48} />
          <p role="status" className="boot-status">{t("boot.loading")}</p>
        </div>
      </div>
    );
  }
  const offline = isOfflineCode(phase.code);
  return (
    <div className="boot">
      <div className="boot-card" role="alert">
        {offline ? <WifiOff size={24} /> : <TriangleAlert size={24} />}
        <h1 className="boot-title">{t(offline ? "boot.offlineTitle" : "error.generic")}</h1>
        {/* An untrusted certificate is no network fault: behind a company's authority the
            user must be told what to ask for. */}
        <p className="boot-text">{offline && phase.code !== "network.tls" ? t("boot.offlineBody") : t(errorKey(phase.code))}</p>
        <div className="boot-actions">
          <Button ref={retry} variant="primary" onClick={() => void authState.now().boot()}>{t("boot.retry")}</Button>
          {phase.code !== "client.config" && (
            <Button variant="secondary" onClick={() => void authState.now().signOut(false)}>{t("boot.signOutInstead")}</Button>
          )}
        </div>
      </div>
    </div>
  );
}
