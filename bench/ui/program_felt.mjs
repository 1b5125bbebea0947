// Felt times in the window of an undriven program, through WebKit's remote inspector (the
// program started with WEBKIT_INSPECTOR_HTTP_SERVER), with real input from xdotool:
//   - a chat switch, from the click on a chat's row to the frame after the one that
//     first lays out that chat's last message in the timeline: to each chat not opened
//     yet since the start, then to each chat again;
//   - a send, from the Enter that sends a typed text to the frame after the one that
//     first lays out the own bubble holding it.
// Each starts at the input event's own time stamp, or at the moment the page got the
// event where that is earlier (WebKitGTK stamps an event from the X server's clock,
// which here runs some milliseconds ahead of the page's); each ends in the
// requestAnimationFrame after the frame that showed the result, which runs once that
// frame is drawn. The chats are bob's direct chat, the demo group, whose last messages
// are the seeded ones, and the groups "Felt chat 1" .. N that the caller made, each
// holding "Last of felt chat N"; the demo group is open at the start.
//
//   node --experimental-websocket program_felt.mjs HOST:PORT WINDOW_ID DISPLAY CHATS SENDS
// Prints one line: "switch_new_ms=a,b,... switch_ms=a,b,... send_ms=a,b,...". With
// VY_BENCH_VERBOSE, each time's parts go to stderr: how far the event's stamp ran ahead,
// the frames until the result was laid out, when it stood in the document, and the
// commands asked and chat events received meanwhile, each at its time from the event.
import { spawnSync } from "node:child_process";
import { openInspector } from "./inspector.mjs";

const [hostPort, win, display, chatsArg, sendsArg] = process.argv.slice(2);
const made = Number(chatsArg || 0);
const sends = Number(sendsArg || 10);
const log = (...a) => { if (process.env.VY_BENCH_VERBOSE) console.error("   ", ...a); };
setTimeout(() => { console.log("felt: the page did not answer"); process.exit(0); }, 300000).unref();

const samples = [];
const page = await openInspector(hostPort, (method, params) => {
  if (method === "ScriptProfiler.trackingComplete") samples.push(...(params.samples?.stackTraces ?? []));
});
if (!page) { console.log("felt: no inspectable page"); process.exit(0); }
const { send, evaluate } = page;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const xdo = (...args) => spawnSync("xdotool", args, { env: { ...process.env, DISPLAY: display }, stdio: "ignore" });
// waits for what the page shows, up to a bound past which the round counts as lost
async function until(expression, ms = 15000) {
  const t0 = Date.now();
  for (;;) {
    const v = await evaluate(expression);
    if (v !== undefined && v !== null && v !== false) return v;
    if (Date.now() - t0 > ms) return null;
    await sleep(20);
  }
}

// The page side: arm(type, text) waits for the next input event of that type, then for the
// first frame whose layout shows a timeline row holding text; the result lands in
// window.__felt.out.
const PAGE = `(() => {
  if (window.__felt) return 1;
  // the commands asked while a time runs, each with when it went and when its answer came
  const calls = [];
  const h = window.webkit?.messageHandlers?.vy;
  if (h) {
    const post = h.postMessage.bind(h);
    h.postMessage = (m) => { const c = { c: m.c, at: performance.now() }; calls.push(c);
      return post(m).then((r) => { c.done = performance.now(); return r; }); };
  }
  const shown = (text) => [...document.querySelectorAll("section.chat .tl-row")]
    .some((r) => r.textContent.includes(text) && r.getBoundingClientRect().height > 0);
  // and the chat events as they reach the page
  window.__VY__?.listen("vy://chat", (e) => { const at = performance.now(); for (const p of e.payloads ?? []) calls.push({ c: "event:" + p?.kind, at }); }, { many: true });
  const f = window.__felt = { out: null, arm(type, text, key) {
    f.out = null;
    const on = (e) => {
      if (key && e.key !== key) return;
      document.removeEventListener(type, on, true);
      const got = performance.now(), start = Math.min(e.timeStamp, got);
      calls.length = 0;
      // when the result first stands in the document, for the verbose details
      let inDom = null;
      const mo = new MutationObserver(() => {
        if (inDom === null && [...document.querySelectorAll("section.chat .tl-row")].some((r) => r.textContent.includes(text))) { inDom = performance.now() - got; mo.disconnect(); }
      });
      mo.observe(document.body, { subtree: true, childList: true, characterData: true });
      const asked = () => calls.map((c) => c.c + "@" + Math.round(c.at - got) + (c.done ? "-" + Math.round(c.done - got) : "")).join(" ");
      let frames = 0;
      const look = () => {
        frames++;
        if (shown(text)) requestAnimationFrame(() => { const end = performance.now();
          f.out = { ms: end - start, stampToPage: got - e.timeStamp, frames, shownAt: end - got, inDom, asked: asked() }; mo.disconnect(); });
        else if (performance.now() - got > 5000) { f.out = { lost: true }; mo.disconnect(); }
        else requestAnimationFrame(look);
      };
      requestAnimationFrame(look);
    };
    document.addEventListener(type, on, true);
    return 1;
  } };
  return 1;
})()`;
const rowAt = (name) => `(() => { const r = [...document.querySelectorAll(".rows-scroll .row")].find((x) => (x.querySelector(".row-name")?.textContent ?? "").trim() === ${JSON.stringify(name)});
  if (!r) return null; const b = r.getBoundingClientRect(); return Math.round(b.left + b.width / 2) + " " + Math.round(b.top + b.height / 2); })()`;

// VY_PROFILE: the page's script samples over the switches to chats opened before, or
// with VY_PROFILE_WHAT=new over those to chats not opened yet, or =send over the sends
// (the time a forced layout takes counts to the function that forced it)
const profile = process.env.VY_PROFILE ? process.env.VY_PROFILE_WHAT ?? "switch" : "";
async function startProfile() {
  await send("ScriptProfiler.startTracking", { includeSamples: true });
}
// the samples by function, to stderr
async function stopProfile() {
  await send("ScriptProfiler.stopTracking");
  await sleep(1500);
  const where = (f) => `${f.name || "(anonymous)"} ${String(f.url ?? "").split("/").pop()}:${f.line}:${f.column}`;
  const top = new Map(), incl = new Map();
  for (const t of samples) {
    const frames = t.stackFrames ?? [];
    const k = frames[0] ? where(frames[0]) : "(no frame)";
    top.set(k, (top.get(k) ?? 0) + 1);
    for (const key of new Set(frames.map(where))) incl.set(key, (incl.get(key) ?? 0) + 1);
  }
  console.error(`profile of the ${profile === "new" ? "first switches" : profile + "es"}: ${samples.length} script samples; by the function on top`);
  for (const [k, v] of [...top].sort((a, b) => b[1] - a[1]).slice(0, 20)) console.error(`${String(v).padStart(7)}  ${k}`);
  console.error("by any function on the stack");
  for (const [k, v] of [...incl].sort((a, b) => b[1] - a[1]).slice(0, 40)) console.error(`${String(v).padStart(7)}  ${k}`);
}

await evaluate(PAGE);
const bob = { row: "Bob Example", last: "Hi Alice, I can read you." };
const demo = { row: "Demo group", last: "Welcome to the demo group." };
const felt = Array.from({ length: made }, (_, j) => ({ row: `Felt chat ${j + 1}`, last: `Last of felt chat ${j + 1}` }));
const out = { switch_new: [], switch: [], send: [] };
const take = async () => {
  const r = await until("window.__felt.out");
  log(JSON.stringify(r));
  return r && !r.lost ? r.ms : null;
};
async function switchTo(c, into) {
  const at = await until(rowAt(c.row));
  if (!at) { log(`no row ${c.row}`); return; }
  await sleep(300);  // the last frame of the previous change drawn, the page quiet
  await evaluate(`window.__felt.arm("click", ${JSON.stringify(c.last)})`);
  const [x, y] = at.split(" ");
  xdo("mousemove", "--window", win, x, y, "click", "1");
  const ms = await take();
  if (ms !== null) into.push(ms);
  else log(`no timeline of ${c.row}: ${await evaluate(`(document.querySelector("section.chat")?.innerText ?? "no chat").slice(0, 300)`)}`);
}
if (profile === "new") await startProfile();
for (const c of [...felt, bob]) await switchTo(c, out.switch_new);
if (profile === "new") await stopProfile();
if (profile === "switch") await startProfile();
for (const c of [...felt, bob, demo]) await switchTo(c, out.switch);
if (profile === "switch") await stopProfile();
// sends into the demo group, open last, typed into its box as a user types
await until(`!!document.querySelector("section.chat textarea")`);
if (profile === "send") await startProfile();
for (let k = 0; k < sends; k++) {
  const text = `Felt ${k} ${Math.random().toString(36).slice(2, 8)}`;
  await evaluate(`document.querySelector("section.chat textarea").focus(), 1`);
  xdo("type", "--delay", "5", text);
  if (!(await until(`document.querySelector("section.chat textarea").value === ${JSON.stringify(text)}`))) { log("the text did not reach the box"); continue; }
  await sleep(300);
  await evaluate(`window.__felt.arm("keydown", ${JSON.stringify(text)}, "Enter")`);
  xdo("key", "Return");
  const ms = await take();
  if (ms !== null) out.send.push(ms);
  await until(`document.querySelector("section.chat textarea").value === ""`);
}
if (profile === "send") await stopProfile();
const joined = (a) => a.map((v) => v.toFixed(1)).join(",");
console.log(`switch_new_ms=${joined(out.switch_new)} switch_ms=${joined(out.switch)} send_ms=${joined(out.send)}`);
process.exit(0);
