// What the page of an undriven program does while messages arrive, through WebKit's
// remote inspector (the program started with WEBKIT_INSPECTOR_HTTP_SERVER): the
// rendering timeline's self time by record type, the script samples by function, and
// the changes to the document by node.
// Recording costs CPU of its own: read the program's CPU from a run without it.
//
//   node --experimental-websocket bench/ui/page_profile.mjs HOST:PORT SECONDS
// It starts recording at once and prints to stdout when SECONDS have passed.
import { openInspector } from "./inspector.mjs";
const [hostPort, secondsArg] = process.argv.slice(2);
const seconds = Number(secondsArg || 10);

// a page that never answers (another inspector attached) ends the profile empty-handed
setTimeout(() => { console.log("page_profile: the page did not answer"); process.exit(0); }, (seconds + 20) * 1000).unref();
const records = [];
const samples = [];
const page = await openInspector(hostPort, (method, params) => {
  if (method === "Timeline.eventRecorded") records.push(params.record);
  else if (method === "ScriptProfiler.trackingComplete") samples.push(...(params.samples?.stackTraces ?? []));
});
if (!page) {
  console.log("page_profile: no inspectable page");
  process.exit(0);
}
const { send, evaluate } = page;

// which nodes change while the messages arrive: a count per kind of change and node
const WATCH = `window.__vyChanges = new Map(); new MutationObserver((ms) => { for (const m of ms) {
  const el = m.target.nodeType === 1 ? m.target : m.target.parentElement;
  const name = (e) => e ? e.tagName.toLowerCase() + (typeof e.className === "string" && e.className ? "." + e.className.trim().split(/\\s+/).join(".") : "") : "-";
  const k = m.type + (m.attributeName ? " " + m.attributeName : "") + " " + name(el) + " < " + name(el?.parentElement) + " < " + name(el?.parentElement?.parentElement)
    + (m.removedNodes.length ? " removed " + [...m.removedNodes].map(name).join(",") : "") + (m.addedNodes.length ? " added " + [...m.addedNodes].map(name).join(",") : "");
  window.__vyChanges.set(k, (window.__vyChanges.get(k) ?? 0) + 1);
} }).observe(document.documentElement, { subtree: true, childList: true, attributes: true, characterData: true }); 1`;

if (!process.env.VY_EVAL_ONLY) await evaluate(WATCH);
// VY_PROFILE_EVAL: a script run in the page first, to try a change in the running window
// (CSSOM rules pass the page's content security policy where a <style> would not)
if (process.env.VY_PROFILE_EVAL) console.log(`page_profile: the page's own script gave ${await evaluate(process.env.VY_PROFILE_EVAL)}`);
if (process.env.VY_EVAL_ONLY) process.exit(0);
await send("Timeline.enable");
await send("Timeline.start", { maxCallStackDepth: 8 });
await send("ScriptProfiler.startTracking", { includeSamples: true });
await new Promise((r) => setTimeout(r, seconds * 1000));
await send("Timeline.stop");
await send("ScriptProfiler.stopTracking");
await new Promise((r) => setTimeout(r, 1500));
const changes = await evaluate("JSON.stringify([...window.__vyChanges])");

// self time by record type, in ms (the inspector's times are in seconds)
const self = new Map();
const count = new Map();
const span = (r) => ((r.endTime ?? r.startTime) - r.startTime) * 1000;
const walk = (r) => {
  let kids = 0;
  for (const c of r.children ?? []) { kids += span(c); walk(c); }
  const k = r.type + (r.data?.type ? `:${r.data.type}` : "");
  self.set(k, (self.get(k) ?? 0) + Math.max(0, span(r) - kids));
  count.set(k, (count.get(k) ?? 0) + 1);
};
records.forEach(walk);
if (process.env.VY_PROFILE_RAW) (await import("node:fs")).writeFileSync(process.env.VY_PROFILE_RAW, JSON.stringify(records));
let total = 0;
for (const v of self.values()) total += v;
console.log(`page_profile: ${seconds} s, timeline ${total.toFixed(0)} ms of self time in ${records.length} records`);
for (const [k, v] of [...self].sort((a, b) => b[1] - a[1]).slice(0, 20))
  console.log(`${v.toFixed(1).padStart(9)} ms ${String(count.get(k)).padStart(6)}  ${k}`);
const where = (f) => `${f.name || "(anonymous)"} ${String(f.url ?? "").split("/").pop()}:${f.line}:${f.column}`;
const top = new Map();
const incl = new Map();
for (const t of samples) {
  const frames = t.stackFrames ?? [];
  const k = frames[0] ? where(frames[0]) : "(no frame)";
  top.set(k, (top.get(k) ?? 0) + 1);
  for (const key of new Set(frames.map(where))) incl.set(key, (incl.get(key) ?? 0) + 1);
}
console.log(`script samples: ${samples.length}; by the function on top`);
for (const [k, v] of [...top].sort((a, b) => b[1] - a[1]).slice(0, 25)) console.log(`${String(v).padStart(7)}  ${k}`);
console.log("by any function on the stack");
for (const [k, v] of [...incl].sort((a, b) => b[1] - a[1]).slice(0, 40)) console.log(`${String(v).padStart(7)}  ${k}`);
console.log("changes to the document, by node");
for (const [k, v] of JSON.parse(changes ?? "[]").sort((a, b) => b[1] - a[1]).slice(0, 40)) console.log(`${String(v).padStart(7)}  ${k}`);
process.exit(0);
