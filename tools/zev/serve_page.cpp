// The front panel: one page with its style and script inline, served at /
// by `zev serve`. It lists the units, follows /api/events and switches an
// output bit with PUT /api/units/N/bits/B. The token comes from the
// address's fragment (#token=...), which the browser never sends, or from
// the field on the page; it is kept in the tab's session storage and sent
// in the Authorization header, never in a cookie.
#include "serve_http.h"

namespace zev_tool {

// The script reads a token from the fragment, stores it, and strips the fragment from the address
// with history.replaceState. start fetches /api/units, whose writable flag enables the switches.
// stream then reads /api/events in blocks split at a blank line, joins each block's data: lines
// and passes the JSON to show, retrying two seconds after any end or error. show builds a unit's
// box the first time that unit appears, with columns from bit 15 down to 0. toggle sends the
// inverse of the last known bit and reveals the token box on a 401.
const char kPanelPage[] = R"PAGE(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>zev front panel</title>
<style>
body { font: 14px system-ui, sans-serif; margin: 16px; background: #1e2227; color: #dde; }
h1 { font-size: 18px; margin: 0 0 8px; }
#bar { margin-bottom: 12px; display: flex; gap: 12px; align-items: center; flex-wrap: wrap; }
#status { color: #9ab; }
.unit { background: #2a2f36; border-radius: 8px; padding: 10px 12px; margin-bottom: 12px;
        display: inline-block; vertical-align: top; margin-right: 12px; }
.unit h2 { font-size: 15px; margin: 0 0 6px; }
.unit.down h2::after { content: " (not answering)"; color: #e77; }
table { border-collapse: collapse; }
th { font-weight: normal; color: #89a; font-size: 11px; width: 26px; }
td { text-align: center; padding: 2px; }
td.label { text-align: left; color: #9ab; width: 64px; }
.light { width: 16px; height: 16px; border-radius: 50%; background: #3a3f46;
         display: inline-block; border: 1px solid #555; }
.light.on { background: #4e4; box-shadow: 0 0 6px #4e4; }
button.sw { width: 22px; height: 22px; border-radius: 4px; border: 1px solid #667;
            background: #3a3f46; color: #ccd; cursor: pointer; padding: 0; font-size: 11px; }
button.sw.on { background: #e94; color: #222; }
button.sw:disabled { cursor: default; opacity: 0.6; }
.dir { font-size: 11px; color: #aab; }
.dir.out { color: #e94; }
.word { font-family: monospace; color: #9ab; padding-left: 8px; }
</style>
</head>
<body>
<h1>zev front panel</h1>
<div id="bar">
  <span id="status">connecting...</span>
  <span id="tokenbox" hidden>
    <input id="token" type="password" placeholder="token" autocomplete="off">
    <button id="usetoken">use token</button>
  </span>
</div>
<div id="units"></div>
<script>
"use strict";
const units = new Map();
let writable = false;
let token = sessionStorage.getItem("zev-token") || "";
const m = /(?:^#|&)token=([^&]*)/.exec(location.hash);
if (m) {
  token = decodeURIComponent(m[1]);
  sessionStorage.setItem("zev-token", token);
  history.replaceState(null, "", location.pathname + location.search);
}
function headers() {
  const h = { "Content-Type": "application/json" };
  if (token) h["Authorization"] = "Bearer " + token;
  return h;
}
function status(text) { document.getElementById("status").textContent = text; }
function hex(w) { return "0x" + w.toString(16).toUpperCase().padStart(4, "0"); }
function cell(tag, cls, text) {
  const e = document.createElement(tag);
  if (cls) e.className = cls;
  if (text !== undefined) e.textContent = text;
  return e;
}
function build(u) {
  const box = cell("div", "unit");
  box.id = "unit-" + u.unit;
  box.appendChild(cell("h2", "", "Unit " + u.unit));
  const t = cell("table");
  const head = cell("tr");
  head.appendChild(cell("th"));
  for (let b = 15; b >= 0; --b) head.appendChild(cell("th", "", String(b)));
  head.appendChild(cell("th"));
  t.appendChild(head);
  const rows = {};
  for (const name of ["input", "output", "dir"]) {
    const tr = cell("tr");
    tr.appendChild(cell("td", "label", name === "dir" ? "direction" : name));
    rows[name] = [];
    for (let b = 15; b >= 0; --b) {
      const td = cell("td");
      let e;
      if (name === "input") e = cell("span", "light");
      else if (name === "output") {
        e = cell("button", "sw", "");
        e.id = "out-" + u.unit + "-" + b;
        e.dataset.unit = u.unit;
        e.dataset.bit = b;
        e.title = "output bit " + b;
        e.addEventListener("click", () => toggle(u.unit, b));
      } else e = cell("span", "dir", "?");
      td.appendChild(e);
      tr.appendChild(td);
      rows[name][b] = e;
    }
    const w = cell("td", "word");
    tr.appendChild(w);
    rows[name].word = w;
    t.appendChild(tr);
  }
  box.appendChild(t);
  document.getElementById("units").appendChild(box);
  return { box, rows, state: u };
}
function show(u) {
  let v = units.get(u.unit);
  if (!v) { v = build(u); units.set(u.unit, v); }
  v.state = u;
  v.box.classList.toggle("down", !u.answering);
  for (let b = 0; b < 16; ++b) {
    v.rows.input[b].classList.toggle("on", ((u.input >> b) & 1) === 1);
    const sw = v.rows.output[b];
    const on = ((u.output >> b) & 1) === 1;
    sw.classList.toggle("on", on);
    sw.textContent = on ? "1" : "0";
    sw.disabled = !writable;
    const d = v.rows.dir[b];
    if (u.dir === null) { d.textContent = "?"; d.className = "dir"; }
    else {
      const out = ((u.dir >> b) & 1) === 1;
      d.textContent = out ? "O" : "I";
      d.className = out ? "dir out" : "dir";
    }
  }
  v.rows.input.word.textContent = hex(u.input);
  v.rows.output.word.textContent = hex(u.output);
  v.rows.dir.word.textContent = u.dir === null ? "" : hex(u.dir);
}
async function toggle(unit, bit) {
  const v = units.get(unit);
  const on = ((v.state.output >> bit) & 1) !== 1;
  const r = await fetch("/api/units/" + unit + "/bits/" + bit,
                        { method: "PUT", headers: headers(), body: JSON.stringify({ on }) });
  if (r.ok) { show(await r.json()); status("unit " + unit + " bit " + bit + (on ? " on" : " off")); }
  else {
    const e = await r.json().catch(() => ({ error: r.statusText }));
    status("switching refused: " + r.status + " " + e.error);
    if (r.status === 401) document.getElementById("tokenbox").hidden = false;
  }
}
async function stream() {
  for (;;) {
    try {
      const r = await fetch("/api/events", { headers: headers() });
      if (!r.ok) throw new Error(r.status + " " + r.statusText);
      status(writable ? (token ? "live; click a switch to change an output" :
                         "live; enter the token to switch outputs") : "live (read-only)");
      const reader = r.body.getReader();
      const text = new TextDecoder();
      let buffer = "";
      for (;;) {
        const { value, done } = await reader.read();
        if (done) break;
        buffer += text.decode(value, { stream: true });
        let end;
        while ((end = buffer.indexOf("\n\n")) >= 0) {
          const block = buffer.slice(0, end);
          buffer = buffer.slice(end + 2);
          const data = block.split("\n").filter(l => l.startsWith("data: "))
                            .map(l => l.slice(6)).join("\n");
          if (data) show(JSON.parse(data));
        }
      }
      status("stream ended; reconnecting...");
    } catch (e) {
      status("not connected (" + e.message + "); retrying...");
    }
    await new Promise(ok => setTimeout(ok, 2000));
  }
}
async function start() {
  try {
    const r = await fetch("/api/units", { headers: headers() });
    if (r.status === 401) document.getElementById("tokenbox").hidden = false;
    const list = await r.json();
    writable = !!list.writable;
    if (writable && !token) document.getElementById("tokenbox").hidden = false;
    for (const u of list.units || []) show(u);
  } catch (e) {
    status("cannot list the units: " + e.message);
  }
  stream();
}
document.getElementById("usetoken").addEventListener("click", () => {
  token = document.getElementById("token").value.trim();
  sessionStorage.setItem("zev-token", token);
  document.getElementById("tokenbox").hidden = true;
  status("token set");
});
start();
</script>
</body>
</html>
)PAGE";

} // namespace zev_tool
