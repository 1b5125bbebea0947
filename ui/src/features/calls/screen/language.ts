import { readStoredLanguage, type Language } from "../../../i18n/i18n";

/** The language of texts made outside React. */
export function languageOf(): Language {
  const lang = document.documentElement.lang;
  return lang === "ar" || lang === "en" ? lang : readStoredLanguage();
}
