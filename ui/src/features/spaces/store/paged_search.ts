// A searchable list fetched page by page. Only the newest query's answers count: an
// older answer, success or failure, is dropped; any current answer clears the error;
// more is offered only for a non-empty cursor.
import { useCallback, useEffect, useRef, useState } from "react";
import { errorCode } from "../../../ipc/invoke";

export interface Page<T> { items: T[]; next_cursor: string | null }
export type Fetch<T> = (query: string, cursor: string | null) => Promise<Page<T>>;

export function hasMore(cursor: string | null): boolean {
  return cursor !== null && cursor !== "";
}

export function pagedSearch<T>(fetch: Fetch<T>) {
  const [query, setQuery] = useState("");
  const [items, setItems] = useState<T[] | null>(null);
  const [cursor, setCursor] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [loadingMore, setLoadingMore] = useState(false);
  const [reloads, setReloads] = useState(0);
  const generation = useRef(0);
  const fetchRef = useRef(fetch);
  fetchRef.current = fetch;
  const first = useRef(true);
  const moreRunning = useRef(false);

  useEffect(() => {
    const mine = ++generation.current;
    const delay = first.current ? 0 : 200;
    first.current = false;
    const timer = setTimeout(() => {
      fetchRef.current(query.trim(), null).then(
        (page) => {
          if (mine !== generation.current) return;
          setItems(page.items);
          setCursor(page.next_cursor);
          setError(null);
        },
        (e) => { if (mine === generation.current) setError(errorCode(e)); },
      );
    }, delay);
    return () => clearTimeout(timer);
  }, [query, reloads]);

  const more = useCallback(() => {
    if (moreRunning.current || !hasMore(cursor)) return;
    moreRunning.current = true;
    setLoadingMore(true);
    const mine = generation.current;
    fetchRef.current(query.trim(), cursor).then(
      (page) => {
        if (mine !== generation.current) return;
        setItems((old) => [...(old ?? []), ...page.items]);
        setCursor(page.next_cursor);
        setError(null);
      },
      (e) => { if (mine === generation.current) setError(errorCode(e)); },
    ).finally(() => { moreRunning.current = false; setLoadingMore(false); });
  }, [cursor, query]);

  return {
    query, setQuery, items, error, loadingMore, more, canMore: hasMore(cursor),
    reload: () => setReloads((n) => n + 1),
    replace: (f: (items: T[]) => T[]) => setItems((old) => (old ? f(old) : old)),
  };
}
