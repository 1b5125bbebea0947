// Stands in for the web UI until ui/ is built: shows a short note and asks the program
// to show its window, which starts hidden until the page is ready.
const root = document.getElementById("root");
const note = document.createElement("main");
const title = document.createElement("h1");
title.textContent = "Velko";
const text = document.createElement("p");
text.textContent = "The user interface is not part of this build.";
note.append(title, text);
root.append(note);

const bridge = window.__VY__;
if (bridge && typeof bridge.invoke === "function") {
  bridge.invoke("window_ready").catch(() => bridge.invoke("plugin:window|show").catch(() => {}));
}
