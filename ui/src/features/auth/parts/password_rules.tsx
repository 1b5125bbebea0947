import { Check, X } from "../../../ui/icons";
import { useTranslator } from "../../../i18n/i18n";

/** `tried`: a submit was refused, so a rule not met shows as the reason. */
export function PasswordRules({ length, username, tried = false }: { length: boolean; username?: boolean; tried?: boolean }) {
  const t = useTranslator();
  const rows: [boolean, "newPw.ruleLength" | "newPw.ruleUsername"][] = [[length, "newPw.ruleLength"]];
  if (username !== undefined) rows.push([username, "newPw.ruleUsername"]);
  return (
    <ul className="rules" aria-live="polite">
      {rows.map(([met, key]) => (
        <li key={key} data-met={met} data-failed={tried && !met ? "" : undefined}>
          {met ? <Check size={16} /> : <X size={16} />}
          <span>{t(key)}</span>
          <span className="visually-hidden">{t(met ? "newPw.ruleMet" : "newPw.ruleNotMet")}</span>
        </li>
      ))}
    </ul>
  );
}
