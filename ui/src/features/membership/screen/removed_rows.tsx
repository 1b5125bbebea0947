// The chat list's rows of groups the user was taken out of: the chat's name and who took
// her out, until she presses the row. No chat rows: nothing opens from them.
import "../membership.css";
import { useTranslator } from "../../../i18n/i18n";
import { removedNoticesState } from "../store/removed";

export function RemovedRows() {
  const t = useTranslator();
  const notices = removedNoticesState.use((s) => s.notices);
  if (!notices.length) return null;
  return (
    <>
      {notices.map((n) => (
        <button key={n.id} type="button" className="removed-row" data-testid="removed-notice"
          onClick={() => removedNoticesState.now().dismiss(n.id)}>
          <span className="removed-main">
            <span className="removed-name ell"><bdi>{n.title}</bdi></span>
            {/* each name its own run, as in the chat's lines: a Latin name in an Arabic line */}
            <span className="removed-line ell">
              {t("msg.sys.removedYou", { name: `\u2068${n.by ?? t("chat.unknownPerson")}\u2069` })}
            </span>
          </span>
        </button>
      ))}
    </>
  );
}
