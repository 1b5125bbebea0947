// The working copy of a preference record on the general and notifications pages:
// nothing until the first read; a change shows at once and sends the whole record;
// a refused save brings the previous copy back with the page's toast.
import { useEffect, useRef, useState } from "react";
import { currentLang, translate, type Key } from "../../i18n/i18n";
import { toastState } from "../toast";

export function usePrefsCopy<T extends object>(
  load: () => Promise<unknown>, valid: (v: unknown) => v is T, save: (v: T) => Promise<unknown>, failed: Key,
): { prefs: T | null; change(patch: Partial<T>): void; replace(v: T): void } {
  const [prefs, setPrefs] = useState<T | null>(null);
  const copy = useRef<T | null>(null);
  const replace = (v: T) => { copy.current = v; setPrefs(v); };
  useEffect(() => {
    let gone = false;
    load().then((p) => { if (!gone && valid(p)) replace(p); })
      .catch(() => { if (!gone) toastState.now().show("error", translate(currentLang(), failed)); });
    return () => { gone = true; };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  const change = (patch: Partial<T>) => {
    const before = copy.current;
    if (!before) return;
    replace({ ...before, ...patch });
    save(copy.current!).catch(() => {
      replace(before);
      toastState.now().show("error", translate(currentLang(), failed));
    });
  };
  return { prefs, change, replace };
}
