// Screen tests: the built UI in Debian's chromium with a scripted bridge.
// Screenshots go to test-artifacts/.
import http from "node:http";
import fs from "node:fs";
import path from "node:path";
import os from "node:os";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { screenCases } from "./cases.mjs";
import { authCases } from "./auth_cases.mjs";
import { settingsCases } from "./settings_cases.mjs";
import { messageCases } from "./message_cases.mjs";
import { spacesCases } from "./spaces_cases.mjs";
import { peopleCases } from "./people_cases.mjs";
import { encryptionCases } from "./encryption_cases.mjs";
import { deviceLinkCases } from "./device_link_cases.mjs";
import { chatScreensCases } from "./chat_screens_cases.mjs";
import { stickerCases } from "./sticker_cases.mjs";
import { composerSendCases } from "./composer_send_cases.mjs";
import { studioCases } from "./studio_cases.mjs";
import { chatCases } from "./chat_cases.mjs";
import { searchCases } from "./search_cases.mjs";
import { callCases } from "./call_cases.mjs";
import { profileCases } from "./profile_cases.mjs";
import { startCases } from "./start_cases.mjs";
import { panelCases } from "./panel_cases.mjs";
import { serveFixture } from "../fixture/serve.mjs";
import { settled } from "./settled.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const dist = path.resolve(here, "../../dist");
// Cases marked edition "enterprise" load the UI built as that edition.
const enterpriseDist = path.resolve(here, "../../dist-enterprise");
const artifacts = path.resolve(here, "../../test-artifacts");
fs.mkdirSync(artifacts, { recursive: true });

const TYPES = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".svg": "image/svg+xml", ".woff2": "font/woff2", ".woff": "font/woff" };
// The program's policy for its pages: scripts and styles only from the page's own files;
// reads of the file protocol allowed, as the page reads a video's bytes for its frame.
const CSP = "default-src 'self'; script-src 'self'; style-src 'self'; font-src 'self'; img-src 'self' data: blob:; connect-src 'self' vy-file:";
const serveFrom = (root) => (req, res) => {
  if (serveFixture(req, res)) return;
  const url = new URL(req.url, "http://localhost");
  const dist = root;
  let file = path.join(dist, path.normalize(url.pathname));
  if (!file.startsWith(dist) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) file = path.join(dist, "index.html");
  res.writeHead(200, { "content-type": TYPES[path.extname(file)] ?? "application/octet-stream", "content-security-policy": CSP });
  fs.createReadStream(file).pipe(res);
};
const server = http.createServer(serveFrom(dist));
await new Promise((r) => server.listen(0, "127.0.0.1", r));
const base = `http://127.0.0.1:${server.address().port}/`;
const enterpriseServer = http.createServer(serveFrom(enterpriseDist));
await new Promise((r) => enterpriseServer.listen(0, "127.0.0.1", r));
const enterpriseBase = `http://127.0.0.1:${enterpriseServer.address().port}/`;

const executablePath = process.env.VY_CHROMIUM ?? "/usr/bin/chromium";
const browser = await chromium.launch({
  executablePath,
  args: ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync"],
});
const stub = fs.readFileSync(path.join(here, "bridge_stub.js"), "utf8");

// A text the dictionaries lack is shown as its key: no screen may show one.
const dictionary = JSON.parse(fs.readFileSync(path.resolve(here, "../../src/i18n/en.json"), "utf8"));
const namespaces = [...new Set(Object.keys(dictionary).filter((k) => k.includes(".")).map((k) => k.split(".")[0]))];
async function shownKeys(page) {
  return page.evaluate((ns) => {
    const texts = [document.body.innerText];
    for (const el of document.querySelectorAll("[aria-label], [title], [placeholder], [aria-valuetext]")) {
      for (const a of ["aria-label", "title", "placeholder", "aria-valuetext"]) { const v = el.getAttribute(a); if (v) texts.push(v); }
    }
    const pattern = new RegExp(`(?<![\\w./@-])(?:${ns.join("|")})\\.[a-z][A-Za-z0-9_]*(?:\\.[A-Za-z0-9_]+)*(?![\\w/-])`, "g");
    return [...new Set(texts.flatMap((t) => t.match(pattern) ?? []))];
  }, namespaces);
}
async function noKeysShown(page) {
  const keys = (await shownKeys(page)).filter((k) => !/\.(txt|pdf|png|jpe?g|webp|gif|zip|docx?|xlsx?|mp4|webm|ogg|m4a|tgs|json|csv)$/i.test(k));
  if (keys.length) throw new Error(`texts shown as their keys: ${keys.join(", ")}`);
}

let passed = 0, failed = 0;
const only = process.env.VY_SCREEN_ONLY;
const allCases = [
  ...screenCases,
  ...authCases,
  ...settingsCases,
  ...messageCases,
  ...spacesCases,
  ...peopleCases,
  ...encryptionCases,
  ...deviceLinkCases,
  ...chatScreensCases,
  ...stickerCases,
  ...composerSendCases,
  ...studioCases,
  ...chatCases,
  ...searchCases,
  ...callCases,
  ...profileCases,
  ...startCases,
  ...panelCases,
];
// Each case has a browser context of its own, so several run at once; their results
// are printed in the order of the list. VY_SCREEN_JOBS sets how many (one runs them in
// turn).
const chosen = allCases.filter((x) => !only || x.name.includes(only));
const jobs = Math.max(1, Number(process.env.VY_SCREEN_JOBS) || Math.min(4, Math.ceil(os.availableParallelism() / 2)));
const failure = (name, e) => `FAIL ${name}\n  ${String(e && e.stack || e).split("\n").slice(0, 6).join("\n  ")}`;
async function runCase(c) {
  const out = [];
  const log = (line) => out.push(line);
  const context = await browser.newContext({ viewport: { width: 1200, height: 760 } });
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  page.on("console", (m) => { if (m.type() === "error" && /Content Security Policy|Refused/.test(m.text()) && !/style/.test(m.text())) errors.push(m.text()); });
  await page.addInitScript(stub);
  await page.addInitScript((s) => { window.__VY_SCRIPT__ = s; }, c.script ?? {});
  if (c.init) await page.addInitScript(c.init);
  if (c.before) await c.before(page);
  try {
    await page.goto((c.edition === "enterprise" ? enterpriseBase : base) + (c.path ?? c.query ?? ""), { waitUntil: "load" });
    const shot = async (name) => {
      await settled(page);
      await page.screenshot({ path: path.join(artifacts, `${name}.png`) });
      await noKeysShown(page);
    };
    await c.run(page, { shot });
    await noKeysShown(page);
    if (errors.length) throw new Error(`page errors: ${errors.join("; ")}`);
    passed++;
    log(`ok  ${c.name}`);
  } catch (e) {
    failed++;
    log(failure(c.name, e));
    await page.screenshot({ path: path.join(artifacts, `failed-${c.name.replace(/\W+/g, "-")}.png`) }).catch(() => {});
  }
  await context.close();
  return out;
}
// At most `jobs` cases at once; each waits for a free slot.
let free = jobs;
const waiting = [];
const slot = () => (free > 0 ? (free--, Promise.resolve()) : new Promise((r) => waiting.push(r)));
const release = () => { const w = waiting.shift(); if (w) w(); else free++; };
const runs = chosen.map(async (c) => {
  await slot();
  try {
    return await runCase(c);
  } catch (e) {
    failed++;
    return [failure(c.name, e)];
  } finally {
    release();
  }
});
for (const run of runs) for (const line of await run) console.log(line);
await browser.close();
server.close();
enterpriseServer.close();
console.log(`screens: ${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
