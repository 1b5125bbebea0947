export type Edition = "standard" | "enterprise";

/** Fixed at build time: VITE_EDITION=enterprise gives the enterprise edition, anything else standard. */
export const EDITION: Edition = import.meta.env.VITE_EDITION === "enterprise" ? "enterprise" : "standard";

export function productName(edition: Edition, lang: string = "en"): string {
  if (edition === "enterprise") return "Ardelo Enterprise";
  return lang === "ar" ? "فيلكو" : "Velko";
}

export function currentProductName(lang: string): string {
  return productName(EDITION, lang);
}

export function markEdition(element: HTMLElement = document.documentElement): void {
  element.setAttribute("data-edition", EDITION);
}
