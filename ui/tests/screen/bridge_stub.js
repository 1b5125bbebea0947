// A scripted stand-in for the shell's window.__VY__: commands answer from a table the
// test sets in window.__VY_SCRIPT__, events are pushed with window.__vyTestEmit.
(() => {
  const listeners = new Map();
  const calls = [];
  let nextId = 1;
  window.__VY_CALLS__ = calls;
  window.__vyTestEmit = (event, payload) => {
    for (const [id, fn] of [...(listeners.get(event) || new Map())]) fn({ event, id, payload });
  };
  const answer = (command) => {
    const entry = (window.__VY_SCRIPT__ || {})[command];
    if (entry && entry.hold) return new Promise(() => {});
    if (entry && entry.delay) {
      const { delay, ...rest } = entry;
      return new Promise((r) => setTimeout(r, delay)).then(() => ("reject" in rest ? Promise.reject(rest.reject) : rest.result ?? null));
    }
    if (entry && entry.reject) return Promise.reject(entry.reject);
    if (entry && "result" in entry) return Promise.resolve(entry.result);
    if (command === "plugin:window|is_maximized") return Promise.resolve(false);
    return Promise.resolve(null);
  };
  window.__VY__ = {
    invoke(command, args, options) {
      if (command === "plugin:event|listen" || command === "plugin:event|unlisten") return Promise.resolve(null);
      calls.push({ command, args, headers: options && options.headers });
      return answer(command);
    },
    listen(event, fn) {
      const id = nextId++;
      if (!listeners.has(event)) listeners.set(event, new Map());
      listeners.get(event).set(id, fn);
      return Promise.resolve(id);
    },
    unlisten(event, id) {
      listeners.get(event)?.delete(id);
      return Promise.resolve(null);
    },
  };
})();
