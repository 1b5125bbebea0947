// Where the main thread's time goes while a chat with 10,000 unread messages opens, as
// chat_views_bench.mjs opens it: a Chromium trace from the click until the open has
// settled, summed by kind (script, style, layout, paint, other), with its long tasks.
// Given several built UI folders, it traces them in turn and prints each.
//
//   node open_trace.mjs UI_DIR [ANCHOR_UI_DIR ...]     VY_BENCH_RUNS=N (3)
//   VY_TRACE_KEEP=DIR keeps the traces (open them in the devtools' performance panel)
//   VY_TRACE_TASK_MS=N lists the tasks longer than N ms (8), VY_TRACE_DETAIL=1 with their events
import fs from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { serve, unreadReady } from "./pages.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const trees = process.argv.slice(2).map((d) => path.resolve(d));
if (!trees.length) trees.push(path.resolve(here, "../../ui"));
const require = createRequire(path.join(trees[0], "package.json"));
const { chromium } = require("playwright-core");
const runs = Number(process.env.VY_BENCH_RUNS ?? 3);
const keep = process.env.VY_TRACE_KEEP;
// by the names this Chromium gives its trace events; what matches none is "other"
const KIND = {
  style: /recalcStyle|UpdateLayoutTree|RecalculateStyles|StyleRecalc|rebuildLayoutTree|updateStyle|UpdateStyle|ParseAuthorStyleSheet|InvalidateStyle/,
  layout: /Layout|ShapeText|InlineNode|IntersectionObserver|ResizeObserver/,
  paint: /Paint|Layerize|UpdateLayer|Composit|Commit|Raster|ScrollLayer|Decode|HitTest/,
  script: /^(FunctionCall|EvaluateScript|TimerFire|FireAnimationFrame|EventDispatch|FireIdleCallback|RunMicrotasks|MessagePort|v8|V8|Blink\.?GC|MajorGC|MinorGC|CppGC|ThreadState|Compile|Evaluate|ParseScript)/,
};
const kindOf = (name) => ["style", "layout", "paint", "script"].find((k) => KIND[k].test(name)) ?? "other";

function analyse(trace) {
  const events = JSON.parse(trace).traceEvents ?? JSON.parse(trace);
  const marks = events.filter((e) => e.name === "open-start" || e.name === "open-settled");
  const t0 = marks.find((e) => e.name === "open-start"), t1 = marks.find((e) => e.name === "open-settled");
  if (!t0 || !t1) return null;
  const main = `${t0.pid}:${t0.tid}`;
  const mine = events.filter((e) => `${e.pid}:${e.tid}` === main && e.ph === "X" && e.ts + (e.dur ?? 0) > t0.ts && e.ts <= t1.ts && e.dur !== undefined)
    .sort((a, b) => a.ts - b.ts || b.dur - a.dur);
  // self time of each event: its length less its children's
  const self = new Map(), stack = [];
  const tasks = [];
  for (const e of mine) {
    while (stack.length && stack.at(-1).ts + stack.at(-1).dur <= e.ts) stack.pop();
    const parent = stack.at(-1);
    if (parent) parent.kids = (parent.kids ?? 0) + e.dur;
    else if (e.name === "RunTask" || e.name === "ThreadControllerImpl::RunTask") tasks.push(e);
    stack.push(e);
  }
  for (const e of mine) {
    const s = Math.max(0, e.dur - (e.kids ?? 0));
    self.set(e.name, (self.get(e.name) ?? 0) + s);
  }
  const by = { script: 0, style: 0, layout: 0, paint: 0, other: 0 };
  for (const [n, us] of self) if (n !== "RunTask" && n !== "ThreadControllerImpl::RunTask") by[kindOf(n)] += us / 1000;
  const busy = tasks.reduce((a, e) => a + e.dur, 0) / 1000;
  const top = [...self].filter(([n]) => n !== "RunTask").sort((a, b) => b[1] - a[1]).slice(0, 12).map(([n, us]) => `${n} ${(us / 1000).toFixed(1)}`);
  // long tasks with what they ran first
  const longs = tasks.filter((e) => e.dur > (process.env.VY_TRACE_TASK_MS ?? 8) * 1000).map((e) => {
    const inner = mine.filter((x) => x !== e && x.ts >= e.ts && x.ts < e.ts + e.dur);
    const fn = inner.find((x) => x.args?.data?.functionName || x.args?.data?.url || x.name === "TimerFire" || x.name === "FireAnimationFrame" || x.name === "EventDispatch");
    const what = fn ? `${fn.name}${fn.args?.data?.type ? `:${fn.args.data.type}` : ""}${fn.args?.data?.functionName ? ` ${fn.args.data.functionName}` : ""}${fn.args?.data?.url ? ` ${path.basename(fn.args.data.url)}:${fn.args.data.lineNumber}:${fn.args.data.columnNumber}` : ""}` : "";
    const kinds = { script: 0, style: 0, layout: 0, paint: 0, other: 0 };
    for (const x of inner) kinds[kindOf(x.name)] += Math.max(0, x.dur - (x.kids ?? 0)) / 1000;
    const own = new Map();
    if (process.env.VY_TRACE_DETAIL) for (const x of inner) own.set(x.name, (own.get(x.name) ?? 0) + Math.max(0, x.dur - (x.kids ?? 0)) / 1000);
    const detail = [...own].filter(([, v]) => v >= 1).sort((a, b) => b[1] - a[1]).map(([n, v]) => `${n} ${v.toFixed(1)}`).join("; ");
    return `@${((e.ts - t0.ts) / 1000).toFixed(0)} ${(e.dur / 1000).toFixed(1)} ms [${Object.entries(kinds).filter(([, v]) => v >= 0.5).map(([k, v]) => `${k} ${v.toFixed(1)}`).join(", ")}] ${what}${detail ? `\n      ${detail}` : ""}`;
  });
  return { span: (t1.ts - t0.ts) / 1000, busy, by, top, longs };
}

async function openTraced(browser, url, k, round) {
  // as the benchmark opens it; VY_TRACE_EARLY=1 as soon as the list is drawn
  const p = await unreadReady(browser, url, !!process.env.VY_TRACE_EARLY);
  await browser.startTracing(p, { categories: ["devtools.timeline", "disabled-by-default-devtools.timeline", "v8.execute", "blink.user_timing", "toplevel", "blink", "v8"] });
  const r = await p.evaluate(() => window.__bench.openSettled());
  const trace = await browser.stopTracing();
  if (keep) { fs.mkdirSync(keep, { recursive: true }); fs.writeFileSync(path.join(keep, `open-${k}-${round}.json`), trace); }
  await p.context().close();
  return { ...r, ...analyse(trace.toString()) };
}

const servers = await Promise.all(trees.map((t) => serve(path.join(t, "dist"))));
const urls = servers.map((s) => `http://127.0.0.1:${s.address().port}/`);
const browser = await chromium.launch({ executablePath: process.env.VY_CHROMIUM ?? "/usr/bin/chromium", args: ["--disable-gpu", "--no-first-run"] });
try {
  for (let i = 0; i < runs; i++) {
    for (let k = 0; k < trees.length; k++) {
      const r = await openTraced(browser, urls[k], k, i);
      const by = r.by ? Object.entries(r.by).map(([n, v]) => `${n} ${v.toFixed(1)}`).join(", ") : "";
      console.log(`${k === 0 ? "this tree" : `anchor ${k}`}, round ${i + 1}: settled ${r.ms.toFixed(0)} ms; main thread busy ${r.busy?.toFixed(1)} ms: ${by}`);
      console.log(`  calls: ${r.calls}`);
      console.log(`  changes (ms:scrollTop|rows|calls): ${r.log}`);
      if (r.top) console.log(`  most self time: ${r.top.join("; ")}`);
      for (const l of r.longs ?? []) console.log(`  task ${l}`);
    }
  }
} finally {
  await browser.close();
  for (const s of servers) s.close();
}
