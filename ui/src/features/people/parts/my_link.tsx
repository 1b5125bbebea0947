import { useEffect, useState } from "react";
import { chatApi } from "../../../ipc/api";
import { useTranslator, translate, currentLang } from "../../../i18n/i18n";
import { Button } from "../../../ui/button";
import { toastState } from "../../toast";
import "./people.css";

/** The account's contact link with its QR code; asked for afresh each time it shows. */
export function MyLink() {
  const t = useTranslator();
  const [link, setLink] = useState<string | null>(null);
  const [qr, setQr] = useState<string | null>(null);
  useEffect(() => {
    let gone = false;
    chatApi.myLink().then((l) => { if (!gone) setLink(l); }).catch(() => undefined);
    chatApi.myLinkQr().then((q) => { if (!gone) setQr(q); }).catch(() => undefined);
    return () => { gone = true; };
  }, []);
  if (!link) return null;
  const copy = () => {
    navigator.clipboard?.writeText(link)
      .then(() => toastState.now().show("ok", translate(currentLang(), "myLink.copied")))
      .catch(() => undefined);
  };
  return (
    <div className="my-link">
      {qr && <img className="my-link-qr" src={qr} alt={t("myLink.qr")} width={200} height={200} />}
      <div className="my-link-text" dir="ltr">{link}</div>
      <Button variant="secondary" onClick={copy}>{t("myLink.copy")}</Button>
    </div>
  );
}
