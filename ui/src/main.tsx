import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./theme/fonts.css";
import "./theme/tokens.css";
import "./theme/base.css";
import "./theme/standard.css";
import { markEdition } from "./i18n/edition";
import "./i18n/i18n";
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
if (params.get("view") === "call") {
  document.documentElement.setAttribute("data-view", "call");
  void import("./features/calls/lazy").then(({ CallRoot }) => root.render(<StrictMode><CallRoot /></StrictMode>));
} else {
  startBootEarly();
  root.render(<StrictMode><AppRoot /></StrictMode>);
}
