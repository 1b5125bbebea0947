// A page of an undriven program through WebKit's remote inspector (the program started
// with WEBKIT_INSPECTOR_HTTP_SERVER=HOST:PORT): the page's target, commands sent to it,
// and every event of the page handed to `onEvent` (method, params).
// Answers null when the server lists no page.
export async function openInspector(hostPort, onEvent = () => {}) {
  const list = await (await fetch(`http://${hostPort}/`)).text();
  const socket = /\/socket\/\d+\/\d+\/WebPage/.exec(list);
  if (!socket) return null;
  const ws = new WebSocket(`ws://${hostPort}${socket[0]}`);
  let nextId = 1;
  let target = null;
  const pending = new Map();
  await new Promise((resolve) => {
    ws.onmessage = (ev) => {
      const m = JSON.parse(ev.data);
      if (m.method === "Target.targetCreated" && !target) {
        target = m.params.targetInfo.targetId;
        resolve();
      } else if (m.method === "Target.dispatchMessageFromTarget") {
        const inner = JSON.parse(m.params.message);
        if (inner.id && pending.has(inner.id)) {
          pending.get(inner.id)(inner);
          pending.delete(inner.id);
        } else if (inner.method) onEvent(inner.method, inner.params);
      }
    };
  });
  function send(method, params = {}) {
    const inner = { id: nextId++, method, params };
    return new Promise((resolve) => {
      pending.set(inner.id, resolve);
      ws.send(JSON.stringify({ id: nextId++, method: "Target.sendMessageToTarget",
        params: { targetId: target, message: JSON.stringify(inner) } }));
    });
  }
  const evaluate = async (expression) => (await send("Runtime.evaluate", { expression, returnByValue: true })).result?.result?.value;
  return { ws, send, evaluate };
}
