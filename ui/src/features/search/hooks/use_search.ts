// One search hook for the panel, the palette and the find bar: chat_search after a
// pause, answers taken only while they are the latest, and paging that never shows a
// message twice.
import { useCallback, useEffect, useRef, useState } from "react";
import { chatApi } from "../../../ipc/api";
import type { Message, SearchFacets, SearchHighlights, SearchKind, SearchQuery, SearchResult, TextRange } from "../../../ipc/types";

export type { SearchFacets, SearchHighlights, TextRange };
/** A query with every field given, as the panel, the palette and the find bar build it. */
export interface SearchQueryArg extends SearchQuery {
  conversation_id: string | null; from: string | null; after: string | null; before: string | null;
  kind: SearchKind | null; newest: boolean; offset: number; limit: number; facets: boolean;
}
export interface SearchState {
  status: "idle" | "loading" | "done" | "error";
  items: Message[];
  highlights: Record<string, SearchHighlights>;
  facets: SearchFacets | null;
  total: number;
  nextOffset: number | null;
  q: string;
  errorCode: string | null;
}
export const idleSearch: SearchState = {
  status: "idle", items: [], highlights: {}, facets: null, total: 0, nextOffset: null, q: "", errorCode: null,
};

const ask = (query: SearchQueryArg): Promise<SearchResult> => chatApi.search(query);
const codeOf = (e: unknown) =>
  (e && typeof e === "object" && typeof (e as { code?: unknown }).code === "string" ? (e as { code: string }).code : "client.ipc");

export function useSearch(query: SearchQueryArg | null, delay: number) {
  const [state, setState] = useState<SearchState>(idleSearch);
  const [loadingMore, setLoadingMore] = useState(false);
  const number = useRef(0);
  const key = query ? JSON.stringify(query) : "";
  const current = useRef<{ query: SearchQueryArg | null; state: SearchState; more: boolean }>({ query, state, more: false });
  current.current.query = query;
  current.current.state = state;

  useEffect(() => {
    const n = ++number.current;
    const q = key ? (JSON.parse(key) as SearchQueryArg) : null;
    if (!q || q.q.trim().length < 2) {
      setState(idleSearch);
      return;
    }
    setState((s) => ({ ...s, status: "loading" }));
    const timer = setTimeout(() => {
      ask(q).then((a) => {
        if (n !== number.current) return;
        setState({ status: "done", items: a.items, highlights: a.highlights ?? {}, facets: a.facets ?? null,
          total: a.estimated_total, nextOffset: a.next_offset ?? null, q: q.q, errorCode: null });
      }, (e: unknown) => {
        if (n !== number.current) return;
        setState({ ...idleSearch, status: "error", q: q.q, errorCode: codeOf(e) });
      });
    }, delay);
    return () => clearTimeout(timer);
  }, [key, delay]);

  const loadMore = useCallback(() => {
    const { query: q, state: s, more } = current.current;
    if (!q || s.status !== "done" || s.nextOffset === null || more) return;
    const n = number.current;
    current.current.more = true;
    setLoadingMore(true);
    ask({ ...q, offset: s.nextOffset, facets: false }).then((a) => {
      if (n !== number.current) return;
      setState((old) => {
        const seen = new Set(old.items.map((m) => m.id));
        return { ...old, items: [...old.items, ...a.items.filter((m) => !seen.has(m.id))],
          highlights: { ...old.highlights, ...(a.highlights ?? {}) }, nextOffset: a.next_offset ?? null };
      });
    }, () => undefined).finally(() => {
      current.current.more = false;
      setLoadingMore(false);
    });
  }, []);

  return { ...state, loadingMore, loadMore };
}
