// Makes every PNG of the program's icon from the one drawing, dod.oz.aridura.svg: the
// sizes the package installs (here), the window's own (desktop/config/icons) and the
// tray's, plain and with the unread dot (desktop/notify/icons).
// Run after changing the drawing:  node packaging/icons/render.mjs
import { readFileSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const top = join(here, "..", "..");
const { chromium } = createRequire(join(top, "ui", "package.json"))("playwright-core");
const svg = readFileSync(join(here, "dod.oz.aridura.svg"), "utf8");
// The unread dot: white, ringed so that it shows on a light panel too.
const dot = '<circle cx="206" cy="50" r="42" fill="#fff" stroke="#1f2933" stroke-width="14"/>';
const withDot = svg.replace("</svg>", `  ${dot}\n</svg>`);
const outputs = [
  ...[16, 24, 48, 64].map((s) => [s, join(here, `${s}x${s}.png`), svg]),
  [32, join(top, "desktop/config/icons/32x32.png"), svg],
  [128, join(top, "desktop/config/icons/128x128.png"), svg],
  [256, join(top, "desktop/config/icons/128x128@2x.png"), svg],
  [32, join(top, "desktop/notify/icons/tray.png"), svg],
  [32, join(top, "desktop/notify/icons/tray-unread.png"), withDot],
];

const browser = await chromium.launch({ executablePath: process.env.VY_CHROMIUM ?? "/usr/bin/chromium" });
try {
  const page = await browser.newPage();
  for (const [size, file, drawing] of outputs) {
    await page.setViewportSize({ width: size, height: size });
    const sized = drawing.replace('width="256" height="256"', `width="${size}" height="${size}"`);
    await page.setContent(`<html><body style="margin:0;background:transparent">${sized}</body></html>`);
    writeFileSync(file, await page.locator("svg").screenshot({ omitBackground: true }));
  }
} finally {
  await browser.close();
}
