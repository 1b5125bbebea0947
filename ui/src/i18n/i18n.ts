import { create } from "zustand";
import { Fragment, createElement, useMemo, type ReactNode } from "react";
import type english from "./en.json";
import enText from "./en.json?raw";
import { currentProductName } from "./edition";

export type Language = "en" | "ar";
export type Key = keyof typeof english;
export type Dictionary = Record<Key, string>;

// Read as JSON: the engine parses a string of JSON several times faster than the same
// object written as script, and English is parsed at every start.
const en = JSON.parse(enText) as Dictionary;

// English is in the entry; Arabic is fetched the first time it is needed, so that an
// English window does not parse it at every start.
export const DICTIONARIES: { en: Dictionary; ar?: Dictionary } = { en };

/** Makes a language's dictionary ready (at once for English or one already fetched). */
export async function loadDictionary(lang: Language): Promise<void> {
  if (DICTIONARIES[lang]) return;
  const ar = (await import("./ar.json")).default;
  DICTIONARIES.ar = ar as Dictionary;
}

function dictionary(lang: Language): Dictionary {
  return DICTIONARIES[lang] ?? DICTIONARIES.en;
}

const LANG_KEY = "vy.lang";

export function readStoredLanguage(): Language {
  try {
    return localStorage.getItem(LANG_KEY) === "ar" ? "ar" : "en";
  } catch {
    return "en";
  }
}

export function direction(lang: Language): "rtl" | "ltr" {
  return lang === "ar" ? "rtl" : "ltr";
}

function writeRootAttributes(lang: Language): void {
  if (typeof document === "undefined") return;
  document.documentElement.setAttribute("lang", lang);
  document.documentElement.setAttribute("dir", direction(lang));
}

interface LanguageState {
  lang: Language;
  /** Switches once the language's dictionary is ready, so no screen shows a mix. */
  setLang(lang: Language): Promise<void>;
}

/** One language store with its own count of switches, so that a second one (tests) shares none. */
export function createLanguageStore() {
  let switches = 0;

  return create<LanguageState>((set) => ({
    lang: readStoredLanguage(),
    async setLang(lang) {
      try {
        localStorage.setItem(LANG_KEY, lang);
      } catch {
        // the change still applies to this window
      }
      const mine = ++switches;
      await loadDictionary(lang);
      // a later switch made while this one was fetching has the last word
      if (mine !== switches) return;
      writeRootAttributes(lang);
      set({ lang });
    },
  }));
}

export const LanguageStore = createLanguageStore();

// Before the first paint, so the first screen already has its language and direction.
writeRootAttributes(LanguageStore.getState().lang);

export function currentLang(): Language {
  return LanguageStore.getState().lang;
}

type ParamValue = string | number | null | undefined | ((lang: Language) => string);
export type Params = Record<string, ParamValue>;

let globals: Record<string, Exclude<ParamValue, null | undefined>> = {
  product: (lang: Language) => currentProductName(lang),
};

export function setGlobalParams(values: Record<string, Exclude<ParamValue, null | undefined>>): void {
  globals = { ...globals, ...values };
}

const PLACEHOLDER = /\{(\w+)\}/g;

export function format(template: string, lang: Language, params?: Params): string {
  return template.replace(PLACEHOLDER, (whole, name: string) => {
    let v: ParamValue = params?.[name];
    if (v === null || v === undefined) v = globals[name];
    if (v === null || v === undefined) return whole;
    return typeof v === "function" ? v(lang) : String(v);
  });
}

export function translate(lang: Language, key: Key, params?: Params): string {
  const template = dictionary(lang)[key] ?? DICTIONARIES.en[key] ?? key;
  return format(template, lang, params);
}

/** Cuts a template at its placeholders; only the caller's parameters are put in. */
export function richFormat(template: string, params: Record<string, ReactNode>): ReactNode[] {
  const out: ReactNode[] = [];
  let last = 0;
  for (const m of template.matchAll(PLACEHOLDER)) {
    const at = m.index ?? 0;
    if (at > last) out.push(template.slice(last, at));
    out.push(m[1] in params ? params[m[1]] : m[0]);
    last = at + m[0].length;
  }
  if (last < template.length) out.push(template.slice(last));
  return out;
}

export type Translator = (key: Key, params?: Params) => string;

export function useLang(): Language {
  return LanguageStore((s) => s.lang);
}

export function useTranslator(): Translator {
  const lang = useLang();
  return useMemo(() => (key: Key, params?: Params) => translate(lang, key, params), [lang]);
}

export function useRichTranslator(): (key: Key, params: Record<string, ReactNode>) => ReactNode {
  const lang = useLang();
  return useMemo(
    () => (key: Key, params: Record<string, ReactNode>) =>
      createElement(Fragment, null, ...richFormat(dictionary(lang)[key] ?? DICTIONARIES.en[key], params).map((p, i) =>
        createElement(Fragment, { key: i }, p))),
    [lang],
  );
}

function platformText(): string {
  if (typeof navigator === "undefined") return "";
  const nav = navigator as Navigator & { userAgentData?: { platform?: string } };
  return nav.userAgentData?.platform || navigator.platform || "";
}

export function errorKey(code: string, platform: string = platformText()): Key {
  if (code === "client.storage" && platform.startsWith("Linux")) return "error.client.storage.linux";
  const key = `error.${code}`;
  return Object.prototype.hasOwnProperty.call(DICTIONARIES.en, key) ? (key as Key) : "error.generic";
}
