export { searchState } from "./store/search_store";
export { SearchPanel } from "./screen/search_panel";
export { Highlighted } from "./screen/highlighted";
export { useSearch } from "./hooks/use_search";
export type { TextRange, SearchHighlights } from "./hooks/use_search";
