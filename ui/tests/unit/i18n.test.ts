import { describe, expect, it } from "vitest";
import en from "../../src/i18n/en.json";
import ar from "../../src/i18n/ar.json";
import { errorKey, format, richFormat, setGlobalParams, translate, LanguageStore, readStoredLanguage } from "../../src/i18n/i18n";
import { productName } from "../../src/i18n/edition";
import { namedKeys } from "./named_keys";
import fs from "node:fs";
import path from "node:path";

const placeholders = (t: string) => [...t.matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort();

describe("dictionaries", () => {
  it("English and Arabic hold the same keys", () => {
    expect(Object.keys(ar).sort()).toEqual(Object.keys(en).sort());
  });

  it("every Arabic text has exactly its English text's placeholders", () => {
    const bad = Object.entries(en).filter(([k, v]) => placeholders(v).join() !== placeholders((ar as Record<string, string>)[k]).join());
    expect(bad).toEqual([]);
  });

  it("both hold every text the screens name", () => {
    expect(namedKeys.filter((k) => !(k in en))).toEqual([]);
    expect(namedKeys.filter((k) => !(k in ar))).toEqual([]);
  });

  it("no dictionary file writes a key twice (the later would silently win)", () => {
    for (const lang of ["en", "ar"]) {
      const text = fs.readFileSync(path.resolve(import.meta.dirname, `../../src/i18n/${lang}.json`), "utf8");
      const keys = [...text.matchAll(/^ "([^"]+)":/gm)].map((m) => m[1]);
      expect(keys.filter((k, i) => keys.indexOf(k) !== i), lang).toEqual([]);
    }
  });

  it("keys are a camelCase namespace, a dot and a name, besides the four bare keys", () => {
    const bare = Object.keys(en).filter((k) => !k.includes("."));
    expect(bare.sort()).toEqual(["appName", "langAr", "langEn", "language"]);
    const bad = Object.keys(en).filter((k) => k.includes(".") && !/^[a-z][A-Za-z0-9]*\.[A-Za-z0-9_.]+$/.test(k));
    expect(bad).toEqual([]);
  });

  it("never spells the product name and holds no empty text", () => {
    for (const d of [en, ar] as Record<string, string>[]) {
      for (const [k, v] of Object.entries(d)) {
        expect(v.trim(), k).not.toBe("");
        expect(/Velko|فيلكو|Ardelo/.test(v), k).toBe(false);
      }
    }
  });

  it("the error namespace has a text for each of the 235 service codes, invites.code_invalid, generic, reference, the Linux variant, the dismissed keyring, the keyring needed and the files not moved aside", () => {
    expect(Object.keys(en).filter((k) => k.startsWith("error.")).length).toBe(242);
  });
});

describe("templates", () => {
  it("shell.version carries the product name of the language", () => {
    expect(translate("en", "shell.version", { version: "0.5.0" })).toBe("Velko 0.5.0");
    expect(translate("ar", "shell.version", { version: "0.5.0" })).toBe("فيلكو 0.5.0");
    expect(productName("enterprise", "ar")).toBe("Ardelo Enterprise");
  });

  it.each([
    ["an undefined placeholder stays as written", "Hi {name}", undefined, "Hi {name}"],
    ["a null caller value falls back to the global", "{product}!", { product: null }, "Velko!"],
    ["a caller value wins over the global", "{product}", { product: "X" }, "X"],
    ["numbers go in as text", "{n} unread", { n: 3 }, "3 unread"],
    ["left to right, repeated", "{a}{b}{a}", { a: "1", b: "2" }, "121"],
  ])("%s", (_n, template, params, want) => {
    expect(format(template, "en", params as never)).toBe(want);
  });

  it("global functions get the language of the translation", () => {
    setGlobalParams({ editWindow: (lang) => (lang === "ar" ? "ساعة" : "1 hour") });
    expect(translate("en", "error.message.edit_window_expired")).toContain("1 hour");
    expect(translate("ar", "error.message.edit_window_expired")).toContain("ساعة");
  });

  it("rich templates keep elements and put in only the caller's parameters", () => {
    const el = { type: "b" };
    expect(richFormat("Hi {name}, {product}", { name: el as never })).toEqual(["Hi ", el, ", ", "{product}"]);
    expect(richFormat("{x}", { x: "" })).toEqual([""]);
  });
});

describe("errorKey", () => {
  it.each([
    ["message.too_long", "Win32", "error.generic"],
    ["client.ipc", "Win32", "error.generic"],
    ["e2e.needs_setup", "Win32", "error.e2e.needs_setup"],
    ["client.storage", "Win32", "error.client.storage"],
    ["client.storage", "Linux x86_64", "error.client.storage.linux"],
    ["rate_limited", "Linux x86_64", "error.rate_limited"],
  ])("%s on %s", (code, platform, key) => {
    expect(errorKey(code, platform)).toBe(key);
  });
});

describe("language", () => {
  it("stored values other than ar read as English; switching writes lang and dir", async () => {
    localStorage.setItem("vy.lang", "fr");
    expect(readStoredLanguage()).toBe("en");
    await LanguageStore.getState().setLang("ar");
    expect([document.documentElement.lang, document.documentElement.dir, localStorage.getItem("vy.lang")]).toEqual(["ar", "rtl", "ar"]);
    expect(translate("ar", "chat.unnamed")).toBe(ar["chat.unnamed"]);
    await LanguageStore.getState().setLang("en");
    expect(document.documentElement.dir).toBe("ltr");
  });
  it("a switch back made before Arabic is applied has the last word", async () => {
    const toArabic = LanguageStore.getState().setLang("ar");
    const toEnglish = LanguageStore.getState().setLang("en");
    await Promise.all([toArabic, toEnglish]);
    expect([LanguageStore.getState().lang, document.documentElement.dir]).toEqual(["en", "ltr"]);
  });
});
