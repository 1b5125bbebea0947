import { useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { chatApi } from "../../../ipc/api";
import { errorCode } from "../../../ipc/invoke";
import type { Contact, User } from "../../../ipc/types";
import { useTranslator } from "../../../i18n/i18n";
import { avatarTone, initials } from "../../../ui/format";
import { X } from "../../../ui/icons";
import { ErrorAlert } from "../../../ui/pieces";
import { filterContacts, lookupName, looksLikeLookup } from "../store/lookup";
import "./people.css";

const LOOKUP_DELAY_MS = 250;

export interface PeoplePickerProps {
  selected: User[];
  onChange(next: User[]): void;
  /** The contacts the chat store holds; null until loaded. */
  contacts: Contact[] | null;
  exclude?: ReadonlySet<string>;
  excludedNote?: string;
  initialQuery?: string;
}

interface Found { username: string; user: User | null }

function PersonAvatar({ user }: { user: User }) {
  return <span className="av av-sm" data-tone={avatarTone(user.id)} aria-hidden="true">{initials(user.display_name)}</span>;
}

/** Chooses people from the contacts or by an exact username or contact link. */
export function PeoplePicker({ selected, onChange, contacts, exclude, excludedNote, initialQuery }: PeoplePickerProps) {
  const t = useTranslator();
  const [query, setQuery] = useState(initialQuery ?? "");
  const [found, setFound] = useState<Found | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const autoPick = useRef<string | null>(initialQuery ? lookupName(initialQuery) : null);
  const field = useRef<HTMLInputElement>(null);
  const latest = useRef({ selected, onChange, exclude });
  latest.current = { selected, onChange, exclude };
  const queryNow = useRef(query);
  queryNow.current = query;

  const name = lookupName(query);
  const filtered = useMemo(() => filterContacts(contacts, query), [contacts, query]);

  const lookUp = async (username: string) => {
    setBusy(true);
    setError(null);
    try {
      const user = await chatApi.findPerson(username);
      if (!user?.id) { setFound({ username, user: null }); return; }
      setFound({ username, user });
      if (autoPick.current === username) {
        autoPick.current = null;
        const { selected: sel, onChange: change, exclude: ex } = latest.current;
        if (!ex?.has(user.id) && sel.length === 0) {
          change([user]);
          setQuery("");
        }
      }
    } catch (e) {
      const code = errorCode(e);
      if (code === "user.not_found") setFound({ username, user: null });
      else if (lookupName(queryNow.current) === username) setError(code);
    } finally {
      setBusy(false);
    }
  };

  useEffect(() => {
    setFound(null);
    setError(null);
    if (!looksLikeLookup(query)) return;
    const target = lookupName(query);
    const id = setTimeout(() => { if (target) void lookUp(target); }, LOOKUP_DELAY_MS);
    return () => clearTimeout(id);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [query]);

  useEffect(() => { field.current?.focus(); }, []);

  const excluded = (u: User) => !!exclude?.has(u.id);
  const shownUser = found?.user && !filtered.some((u) => u.id === found.user!.id) ? [found.user] : [];
  const people = [...shownUser, ...filtered].filter((u) => !excluded(u) || excludedNote !== undefined);
  const isSelected = (u: User) => selected.some((s) => s.id === u.id);
  const showLookUpRow = !!name && found?.username !== name && !filtered.some((u) => u.username === name);
  const notFound = !!found && !found.user && found.username === name && !error;

  const toggle = (u: User) => {
    if (isSelected(u)) { onChange(selected.filter((s) => s.id !== u.id)); return; }
    onChange([...selected, u]);
    setQuery("");
    field.current?.focus();
  };

  let results: ReactNode;
  if (error) results = <ErrorAlert code={error} />;
  else if (people.length === 0 && !showLookUpRow && !found) {
    // "No one matches that." only for something typed, once the contacts are in and no
    // lookup runs; under an empty field it is the empty contacts' note, or nothing yet.
    const empty = !query.trim() ? (contacts && contacts.length === 0 ? t("contacts.empty") : null)
      : contacts === null || busy ? null : t("newChat.noResults");
    results = empty === null ? null : <p className="picker-empty" data-testid="picker-empty">{empty}</p>;
  } else {
    results = (
      <ul className="picker-list">
        {people.map((u) => {
          const off = excluded(u);
          return (
            <li key={u.id}>
              <button type="button" className="picker-row" aria-pressed={isSelected(u)} disabled={off} onClick={() => toggle(u)}>
                <PersonAvatar user={u} />
                <span className="picker-name" dir="auto">{u.display_name}</span>
                <span className="picker-sub" dir={off ? "auto" : "ltr"}>{off ? excludedNote : `@${u.username}`}</span>
              </button>
            </li>
          );
        })}
      </ul>
    );
  }

  return (
    <div className="picker">
      {selected.length > 0 && (
        <div className="picker-chips" aria-label={t("newChat.selected")} role="group">
          {selected.map((u) => (
            <span key={u.id} className="chip">
              <span dir="auto">{u.display_name}</span>
              <button type="button" className="chip-x" aria-label={t("newChat.remove", { name: u.display_name })}
                onClick={() => onChange(selected.filter((s) => s.id !== u.id))}><X size={14} /></button>
            </span>
          ))}
        </div>
      )}
      <div className="field">
        <label className="field-label" htmlFor="people-picker-q">{t("newChat.searchLabelPeople")}</label>
        <div className="input">
          <input id="people-picker-q" ref={field} value={query} dir="auto" placeholder={t("newChat.searchPlaceholderPeople")}
            spellCheck={false} autoCorrect="off" autoCapitalize="off" autoComplete="off"
            onChange={(e) => setQuery(e.target.value)}
            onKeyDown={(e) => { if (e.key === "Enter" && name && !busy) { e.preventDefault(); void lookUp(name); } }} />
        </div>
      </div>
      <div className="picker-results" aria-live="polite">
        {showLookUpRow && (
          <button type="button" className="picker-row picker-lookup" disabled={busy} onClick={() => name && void lookUp(name)}>
            <span className="picker-name" dir="auto">{t("newChat.lookUp", { username: name })}</span>
            <span className="picker-sub">{t("newChat.lookUpHint")}</span>
          </button>
        )}
        {notFound && <p className="picker-empty" dir="auto">{t("newChat.notFound", { username: name })}</p>}
        {results}
      </div>
    </div>
  );
}
