import { useEffect } from "react";
import { useTranslator } from "../../../i18n/i18n";
import { ToastView } from "../../toast";
import { CaptionButtons, TitleBar } from "../../../ui/frame";

/** The call window's root. The call screens themselves come with the calls. */
export function CallRoot() {
  const t = useTranslator();
  useEffect(() => { document.title = t("appName"); }, [t]);
  return (
    <>
      <TitleBar />
      <main className="call-screen" />
      <ToastView />
      <CaptionButtons />
    </>
  );
}
