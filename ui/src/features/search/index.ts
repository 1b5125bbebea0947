export { searchStore } from "./store/search_store";
