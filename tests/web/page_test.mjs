// The page around the demo, as its users meet it: a slow or broken site, a
// browser without the audio worklet or Web Audio, habit keys, the end and
// playing again, bad values in the address.
//   node tests/web/page_test.mjs SITE_DIR
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import {Browser} from "./chromium.mjs";
import {serve} from "../../web/serve.mjs";

const [site] = process.argv.slice(2);
let passed = 0, failed = 0;
function check(name, ok, detail) {
    if (ok) ++passed;
    else ++failed;
    console.log(`${ok ? "ok  " : "FAIL"} ${name}${detail ? ": " + detail : ""}`);
}
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const overlayText = "(document.getElementById('overlay').hidden ? '' : document.getElementById('overlay').innerText)";

// Copies of the site with a file taken away or cut short, as a careless upload leaves it.
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "tmt-sites-"));
function brokenSite(name, change) {
    const dir = path.join(scratch, name);
    fs.cpSync(site, dir, {recursive: true});
    change(dir);
    return dir;
}
const broken = [
    {name: "no-wasm", file: "tmt-preview.wasm", change: (d) => fs.rmSync(path.join(d, "tmt-preview.wasm"))},
    {name: "cut-wasm", file: "tmt-preview.wasm", change: (d) => {
        const f = path.join(d, "tmt-preview.wasm");
        fs.truncateSync(f, Math.floor(fs.statSync(f).size / 2));
    }},
    {name: "no-module-js", file: "tmt-preview.js", change: (d) => fs.rmSync(path.join(d, "tmt-preview.js"))},
    {name: "no-host-js", file: "web_host.js", change: (d) => fs.rmSync(path.join(d, "web_host.js"))},
];

// The site served with the wasm held back a while: a slow link.
function slowServer(dir, delayMs) {
    return serve(dir, 0).then((inner) => {
        const target = `http://127.0.0.1:${inner.address().port}`;
        const server = http.createServer((request, response) => {
            const go = () => http.get(target + request.url, {headers: request.headers}, (r) => {
                response.writeHead(r.statusCode, r.headers);
                r.pipe(response);
            });
            if (request.url.includes(".wasm")) setTimeout(go, delayMs);
            else go();
        });
        server.on("close", () => inner.close());
        return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
    });
}

const servers = [];
const at = async (dir) => {
    const server = await serve(dir, 0);
    servers.push(server);
    return `http://127.0.0.1:${server.address().port}/`;
};
// --- on the wire: each file compressed as a browser accepts it, revalidated after ---
{
    const base = await at(site);
    let bytes = 0;
    const lines = [];
    for (const file of ["", "web_host.js", "tmt-preview.js", "tmt-preview.wasm", "web_audio_worklet.js", "controls.js",
                       "controls.css", "manifest.webmanifest"]) {
        const r = await fetch(base + file, {headers: {"Accept-Encoding": "gzip, deflate, br"}});
        const length = Number(r.headers.get("content-length"));
        bytes += length;
        lines.push(`${file || "index.html"} ${r.headers.get("content-encoding")} ${length}`);
        const again = await fetch(base + file, {headers: {"If-None-Match": r.headers.get("etag") || "-",
                                                         "Accept-Encoding": "gzip, deflate, br"}});
        if (r.headers.get("content-encoding") !== "br" || again.status !== 304) lines.push(`(${file}: not br, or no 304)`);
    }
    check("a first visit is at most 170 KB on the wire, brotli; a second one is all 304s",
          bytes <= 170 * 1024 && !lines.some((l) => l.startsWith("(")), `${(bytes / 1024).toFixed(1)} KB: ${lines.join(", ")}`);
}

const browser = await Browser.launch({width: 1024, height: 768});
try {
    // --- a site missing a file or with one cut: one line naming it ----------------
    for (const b of broken) {
        const base = await at(brokenSite(b.name, b.change));
        await browser.navigate(`${base}?time=20:00:00`);
        const text = await browser.until(`document.querySelector('#overlay.failed') && ${overlayText}`, 15000)
            .catch(() => browser.evaluate(overlayText));
        check(`a site with ${b.name.replace(/-/g, " ")} says so, naming ${b.file}`,
              text.includes(b.file) && /make web/.test(text), JSON.stringify(text));
    }

    // Opened from a file: browsers refuse its parts; the page says to serve it.
    await browser.navigate(`file://${path.resolve(site)}/index.html`);
    const local = await browser.until(`document.querySelector('#overlay.failed') && ${overlayText}`, 15000)
        .catch(() => browser.evaluate(overlayText));
    check("opened from a file, it says to serve the folder over HTTP", /opened from a file/.test(local) &&
          /make serve/.test(local), JSON.stringify(local));

    // --- the fallbacks on their own, each saying so -------------------------------------
    {
        const base = await at(brokenSite("no-worklet", (d) => fs.rmSync(path.join(d, "web_audio_worklet.js"))));
        await browser.navigate(`${base}?time=20:00:00`);
        await browser.until("window.tmt && tmt.state === 'ready'", 15000);
        await browser.click(512, 384);
        const s0 = await browser.until("tmt.state === 'running' && tmt.status()", 10000);
        await sleep(2000);
        const s1 = await browser.evaluate("({...tmt.status(), notice: document.getElementById('notice').textContent})");
        check("without web_audio_worklet.js it plays through a script processor and says so",
              s1.sound === "script-processor" && s1.shownRetrace > s0.shownRetrace + 100 &&
                  /web_audio_worklet\.js.*script processor/.test(s1.notice),
              `${s1.sound}, ${s1.shownRetrace - s0.shownRetrace} retraces in 2 s, notice "${s1.notice}"`);
    }
    {
        const base = await at(site);
        await browser.send("Page.addScriptToEvaluateOnNewDocument",
                           {source: "delete window.AudioContext; delete window.webkitAudioContext;"});
        await browser.navigate(`${base}?time=20:00:00`);
        const s0 = await browser.until("window.tmt && tmt.state === 'running' && tmt.status()", 15000);
        await sleep(2000);
        const s1 = await browser.evaluate("({...tmt.status(), notice: document.getElementById('notice').textContent})");
        check("without Web Audio it plays silent on a timer and says so",
              s1.sound === "none" && s1.shownRetrace > s0.shownRetrace + 100 && /no Web Audio/.test(s1.notice),
              `${s1.sound}, ${s1.shownRetrace - s0.shownRetrace} retraces in 2 s, notice "${s1.notice}"`);
        await browser.close();
    }
} catch (error) {
    check("the page runs", false, error.stack);
    console.log(browser.consoleLines.slice(-20).join("\n"));
}

// --- offline after one visit; a new build replaces what is kept ---------------------------------
{
    const dir = brokenSite("offline", () => {});
    const server = await serve(dir, 0);
    const base = `http://127.0.0.1:${server.address().port}/`;
    const b = await Browser.launch({width: 1024, height: 768});
    try {
        await b.navigate(`${base}?time=20:00:00`);
        await b.until("navigator.serviceWorker.ready.then(() => caches.keys()).then((k) => k.length === 1)", 15000);
        // A new build: another version of the worker, another page.
        fs.appendFileSync(path.join(dir, "index.html"), "<!-- build 2 -->\n");
        const sw = path.join(dir, "sw.js");
        fs.writeFileSync(sw, fs.readFileSync(sw, "utf8").replace(/const version = "[^"]*"/, 'const version = "build-2"'));
        await b.navigate(`${base}?time=20:00:00`);
        const replaced = await b.until(`caches.keys().then((k) => k.length === 1 && k[0] === "tmt-site-build-2" && k)`, 15000)
            .catch(() => b.evaluate("caches.keys()"));
        server.closeAllConnections();
        await new Promise((r) => server.close(r));
        await b.navigate(`${base}?time=20:00:00`);
        await b.until("window.tmt && tmt.state === 'ready'", 15000);
        const page = await b.evaluate("fetch('index.html').then((r) => r.text()).then((t) => t.includes('build 2'))");
        await b.click(512, 384);
        const offline = await b.until("tmt.state === 'running' && tmt.status().shownRetrace > 35 && tmt.status()", 10000)
            .catch(() => null);
        check("with the server gone, a reload plays from the kept copy, the new build's",
              offline !== null && page && Array.isArray(replaced) && replaced[0] === "tmt-site-build-2",
              `caches ${JSON.stringify(replaced)}, new page ${page}, ${offline ? offline.sound : "did not play"}`);
    } catch (error) {
        check("the page plays offline", false, error.stack);
        console.log(b.consoleLines.slice(-10).join("\n"));
    } finally {
        await b.close();
    }
}

// A fresh browser: the script above took Web Audio away from every page of the last.
const second = await Browser.launch({width: 1024, height: 768});
try {
    // --- slow loading: progress shown, a click meanwhile is kept --------------------------
    const slow = await slowServer(site, 2500);
    servers.push(slow);
    await second.navigate(`http://127.0.0.1:${slow.address().port}/?time=20:00:00`);
    const during = await second.until(`!document.getElementById('progress').hidden && ${overlayText}`, 5000);
    await second.click(512, 384);
    const kept = await second.evaluate(overlayText);
    const started = await second.until("window.tmt && tmt.state === 'running' && tmt.status()", 15000).catch(() => null);
    check("while loading it shows progress, and a click then starts the demo once it is in",
          /loading/.test(during) && /starts once it is in/.test(kept) && started !== null,
          `"${during}", then "${kept}", ${started ? "started" : "not started"}`);

    // --- habit keys leave the run alone -------------------------------------------------------
    await second.key("Escape", "Escape", 27);
    await second.key("Escape", "Escape", 27);
    await second.key("q", "KeyQ", 81);
    await sleep(500);
    const after = await second.evaluate("tmt.status()");
    check("Esc twice and q: the run goes on", after.state === "running" && after.exitCode === null,
          `state ${after.state}`);

    // --- the end, and playing again in place with one click ------------------------------------
    const base = await at(site);
    await second.navigate(`${base}?time=20:00:00&start=end`);
    await second.until("window.tmt && tmt.state === 'ready'", 15000);
    await second.evaluate("window.sameDocument = true");
    await second.key("x", "KeyX", 88);
    await second.until("/the end, Enter/.test(document.title)", 10000);
    await sleep(300);
    // A double click on the closing screen: fullscreen, the run goes on.
    await second.doubleClick(512, 384);
    await sleep(600);
    const dbl = await second.evaluate("({state: tmt.state, full: !!document.fullscreenElement})");
    check("a double click on the closing screen toggles fullscreen only", dbl.state === "running" && dbl.full,
          JSON.stringify(dbl));
    await second.doubleClick(512, 384);
    await second.key("Enter", "Enter", 13);
    await second.until("tmt.state === 'ended'", 5000);
    const endText = await second.evaluate(overlayText);
    await sleep(500);
    await second.click(512, 384);
    const again = await second.until("tmt.state === 'running' && tmt.status()", 5000).catch(() => null);
    await sleep(1000);
    const later = await second.evaluate("({...tmt.status(), same: window.sameDocument === true})");
    check("at the end one click plays it again in place, no reload",
          /play it again/.test(endText) && again && later.same && later.runs === 1 && later.shownRetrace > 0,
          `"${endText}", runs ${later.runs}, same document ${later.same}, retrace ${later.shownRetrace}`);

    // --- ?loop: 5 s into the closing screen the run starts again ------------------------------------
    await second.navigate(`${base}?time=20:00:00&start=end&loop`);
    await second.until("window.tmt && tmt.state === 'ready'", 15000);
    await second.key("x", "KeyX", 88);
    await second.until("/the end/.test(document.title)", 10000);
    const endAt = Date.now();
    const anew = await second.until("tmt.status().shownRetrace < 901 && tmt.status()", 12000).catch(() => null);
    const loopMs = Date.now() - endAt;
    await sleep(1000);
    const on = await second.evaluate("tmt.status()");
    check("?loop: about 5 s into the closing screen the intro starts again and plays on",
          anew !== null && loopMs > 4000 && loopMs < 7000 && on.state === "running" && on.shownRetrace > anew.shownRetrace + 40 &&
              !/the end/.test(on.title),
          `${anew ? `intro (retrace ${anew.shownRetrace}) ${loopMs} ms after the end` : "no intro within 12 s"}, ` +
              `${on.state} at retrace ${on.shownRetrace}, title "${on.title}"`);

    // --- bad values in the address, named on the start screen ------------------------------------
    const cases = [
        ["start=foo", /\?start=foo/], ["start=-5", /\?start=-5/], ["start=1e3", /\?start=1e3/],
        ["start=30,5", /\?start=30,5/], ["start=r-1", /\?start=r-1/], ["start=999999999", /\?start=999999999/],
        ["time=25:00:00", /\?time=25:00:00/], ["time=20:00", /\?time=20:00/], ["audio=loud", /\?audio=loud/],
        ["lead=abc", /\?lead=abc/], ["colour=red", /\?colour/],
    ];
    const misses = [];
    for (const [q, want] of cases) {
        await second.navigate(`${base}?${q}`);
        const text = await second.until(`/to start/.test(${overlayText}) && ${overlayText}`, 15000);
        if (!want.test(text)) misses.push(`${q}: "${text}"`);
    }
    await second.navigate(`${base}?start=head&time=20:00:00`);
    const good = await second.until(`/to start/.test(${overlayText}) && ${overlayText}`, 15000);
    check("each bad value in the address is named on the start screen; good ones are not",
          misses.length === 0 && !/\?/.test(good), misses.join("; ") + (/\?/.test(good) ? ` good: "${good}"` : ""));
} catch (error) {
    check("the page runs", false, error.stack);
    console.log(second.consoleLines.slice(-20).join("\n"));
} finally {
    await second.close();
    for (const s of servers) s.close();
    fs.rmSync(scratch, {recursive: true, force: true});
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
