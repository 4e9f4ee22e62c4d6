// The page's budgets, measured as a viewer runs it: served on 127.0.0.1,
// started with a click, played for SECONDS in headless Chromium.
//   node tests/web/budget.mjs SITE_DIR [SECONDS]     (60)
// Prints the size of what the page loads, the demo's own CPU (the page's
// script time, JavaScript and WebAssembly, on its thread's clock), the
// browser's whole main-thread time beside it, the sound's underruns and the
// retrace rate against the sound; each budget with ok or OVER.
import fs from "node:fs";
import path from "node:path";
import {Browser} from "./chromium.mjs";
import {serve} from "../../web/serve.mjs";

const [site, secondsArg = "60"] = process.argv.slice(2);
const seconds = Number(secondsArg);
const RetraceHz = 25175000 / (800 * 449);
const line = (name, value, budget) =>
    console.log(`${name.padEnd(44)} ${value.padStart(12)}  ${budget ?? ""}`);

// What a first visit loads (the manifest's big icons only on installing).
const files = ["tmt-preview.wasm", "tmt-preview.js", "web_host.js", "web_audio_worklet.js", "index.html", "controls.js",
               "controls.css", "manifest.webmanifest", "icons/icon-32.png"];
const bytes = files.reduce((sum, f) => sum + fs.statSync(path.join(site, f)).size, 0);
line("page, everything it loads", `${(bytes / 1024).toFixed(0)} KB`, bytes < 500 * 1024 ? "ok (< 500 KB)" : "OVER 500 KB");
// What a first visit costs on the wire: the brotli copies beside the files.
const packed = files.reduce((sum, f) => {
    const br = path.join(site, f + ".br");
    return sum + fs.statSync(fs.existsSync(br) ? br : path.join(site, f)).size;
}, 0);
line("  on the wire for a first visit (brotli)", `${(packed / 1024).toFixed(0)} KB`,
     packed <= 170 * 1024 ? "ok (<= 170 KB)" : "OVER 170 KB");

if (seconds <= 0) process.exit(0);
const server = await serve(site, 0);
const browser = await Browser.launch({width: 1280, height: 960});
try {
    await browser.send("Performance.enable", {timeDomain: "threadTicks"});
    await browser.navigate(`http://127.0.0.1:${server.address().port}/?time=20:00:00`);
    await browser.until("window.tmt && tmt.state === 'ready'");
    await browser.click(640, 400);
    await browser.until("tmt.state === 'running'");
    const metrics = async () =>
        Object.fromEntries((await browser.send("Performance.getMetrics")).metrics.map((m) => [m.name, m.value]));
    const status = () => browser.evaluate("({...tmt.status(), console: '', now: performance.now()})");
    const m0 = await metrics(), s0 = await status();
    await new Promise((r) => setTimeout(r, seconds * 1000));
    const m1 = await metrics(), s1 = await status();
    const wall = (s1.now - s0.now) / 1000;
    const script = (m1.ScriptDuration - m0.ScriptDuration) / wall * 100;
    const task = (m1.TaskDuration - m0.TaskDuration) / wall * 100;
    line(`demo's own CPU, ${wall.toFixed(0)} s in the page`, `${script.toFixed(2)}%`,
         script < 3 ? "ok (< 3% of a core)" : "OVER 3% of a core");
    line("  the browser's whole main thread beside it", `${task.toFixed(2)}%`, "(its renderer and compositor)");
    const underruns = s1.underruns - s0.underruns;
    line(`sound underruns in ${((s1.played - s0.played) / 48000).toFixed(1)} s`, `${underruns}`,
         underruns === 0 ? "ok (none)" : "OVER (none allowed)");
    const rate = (s1.shownRetrace - s0.shownRetrace) / ((s1.played - s0.played) / 48000);
    line("retraces a second of sound played", rate.toFixed(3),
         `${Math.abs(rate / RetraceHz - 1) < 0.01 ? "ok" : "OFF"} (70.086 ±1%), sound: ${s1.sound}`);
} finally {
    await browser.close();
    server.close();
}
