type Highlight = (code: string, language: string) => string;
let loading: Promise<Highlight | null> | null = null;

/** The highlighter, loaded once on first use; null when it failed to load. */
export function load_highlighter(): Promise<Highlight | null> {
  loading ??= import("./highlight_languages").then((m) => m.highlight, () => {
    loading = null;
    return null;
  });
  return loading;
}
