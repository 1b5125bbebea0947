import { Check, X } from "../../../ui/icons";
import { useTranslator } from "../../../i18n/i18n";

export function PasswordRules({ length, username }: { length: boolean; username?: boolean }) {
  const t = useTranslator();
  const rows: [boolean, "newPw.ruleLength" | "newPw.ruleUsername"][] = [[length, "newPw.ruleLength"]];
  if (username !== undefined) rows.push([username, "newPw.ruleUsername"]);
  return (
    <ul className="rules" aria-live="polite">
      {rows.map(([met, key]) => (
        <li key={key} data-met={met}>
          {met ? <Check size={16} /> : <X size={16} />}
          <span>{t(key)}</span>
          <span className="visually-hidden">{t(met ? "newPw.ruleMet" : "newPw.ruleNotMet")}</span>
        </li>
      ))}
    </ul>
  );
}
