// A small page that drives the back end through the same bridge as the real UI.
const bridge = window.webkit.messageHandlers.kelvara;
const invoke = (cmd, args = {}) => bridge.postMessage({ cmd, args });

const $ = (id) => document.getElementById(id);
const status = (text) => { $("status").textContent = text; };
const size = (n) => {
  const units = ["B", "KB", "MB", "GB", "TB"];
  let i = 0;
  while (n >= 1000 && i < units.length - 1) { n /= 1000; i++; }
  return `${i ? n.toFixed(1) : n} ${units[i]}`;
};

window.addEventListener("kelvara:event", (e) => {
  const { event, payload } = e.detail;
  if (event === "scan-started") status("Scanning…");
  if (event === "scan-progress") {
    status(`${payload.current_path} — ${payload.files_scanned} files, ${size(payload.bytes_scanned)}`);
  }
});

async function scan(path) {
  $("entries").replaceChildren();
  try {
    const res = await invoke("start_scan", { path });
    if (!res.tree) { status("Scan cancelled."); return; }
    status(`${res.tree.path}: ${size(res.tree.size)}`);
    for (const child of res.tree.children ?? []) {
      const li = document.createElement("li");
      const name = document.createElement("span");
      name.textContent = child.name;
      const bytes = document.createElement("span");
      bytes.textContent = size(child.size);
      li.append(name, bytes);
      $("entries").append(li);
    }
  } catch (err) {
    status(`Failed to scan: ${err?.message ?? err}`);
  }
}

$("scan-form").addEventListener("submit", (e) => { e.preventDefault(); scan($("path").value); });
$("home").addEventListener("click", async () => {
  const home = await invoke("get_home_dir");
  $("path").value = home;
  scan(home);
});
$("cancel").addEventListener("click", () => invoke("cancel_scan"));
document.addEventListener("contextmenu", (e) => e.preventDefault());

document.documentElement.dataset.appReady = "true";
