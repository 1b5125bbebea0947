import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./theme/fonts.css";
import "./theme/tokens.css";
import "./theme/base.css";
import "./theme/standard.css";
import { markEdition } from "./i18n/edition";
import { currentLang, loadDictionary } from "./i18n/i18n";
import { startLook, startTheme } from "./theme/look";
import { installGuards, trackQuietFocus } from "./app/chrome/guards";
import { installDragRegions } from "./app/chrome/drag";
import { AppRoot, startBootEarly } from "./app/app_root";

markEdition();
startTheme();
trackQuietFocus();
startLook();
installGuards();
installDragRegions();

const root = createRoot(document.getElementById("root")!);
const params = new URLSearchParams(location.search);
// The first screen is drawn in the stored language: an Arabic window waits for its dictionary.
const words = loadDictionary(currentLang());
if (params.get("view") === "call") {
  document.documentElement.setAttribute("data-view", "call");
  void Promise.all([import("./features/calls/lazy"), words]).then(([{ CallRoot }]) =>
    root.render(<StrictMode><CallRoot /></StrictMode>));
} else {
  startBootEarly();
  void words.then(() => root.render(<StrictMode><AppRoot /></StrictMode>));
}
