// The page's start latency in each engine: from the click to the first
// caption on the canvas, less the demo's own black before it (the time of
// that caption's retrace in the run); beside it, how much of that the sound
// device took to start (the context's resume). Run with a sound server
// already running (tests/web/with-session).
//   node bench/web_start.mjs SITE_DIR FINGERPRINTS [RUNS]
import fs from "node:fs";
import {launch, engines} from "../tests/web/engines.mjs";
import {serve} from "../web/serve.mjs";

const [site, fingerprintFile, runsArg = "5"] = process.argv.slice(2);
const captionFirst = Number(fs.readFileSync(fingerprintFile, "utf8").match(/^caption (\d+) /m)[1]);
const server = await serve(site, 0);
const base = `http://127.0.0.1:${server.address().port}/?time=20:00:00`;
const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
console.log(`${"page, click to first caption less the demo's own black".padEnd(58)} ${"median".padStart(8)} ${"range".padStart(14)}  target`);
for (const engine of process.env.ENGINES ? process.env.ENGINES.split(",") : engines) {
    let browser;
    let timer;
    try {
        // An engine that stops answering is named, not waited for.
        const stuck = new Promise((_, reject) => { timer = setTimeout(() => reject(new Error("no answer within 120 s")), 120000); });
        browser = await Promise.race([launch(engine, {width: 1024, height: 768}), stuck]);
        const figures = [], black = [], device = [];
        await Promise.race([stuck, (async () => {
        for (let i = 0; i < Number(runsArg); ++i) {
            await browser.navigate(base);
            await browser.until("window.tmt && tmt.state === 'ready'", 30000);
            await browser.click(512, 384);
            const d = await browser.until(`tmt.drawn.find((p) => p.retrace >= ${captionFirst}) && tmt.sound.kind === "worklet" &&
                ({first: tmt.drawn.find((p) => p.retrace >= ${captionFirst}), requested: tmt.requestedAt,
                  started: tmt.startedAt})`, 15000);
            const own = d.first.sample / 48000;
            black.push(own);
            figures.push((d.first.at - d.requested) / 1000 - own);
            device.push((d.started - d.requested) / 1000);
        }
        })()]);
        const m = median(figures);
        console.log(`  ${engine} (of ${median(black).toFixed(2)} s black, ${figures.length} starts)`.padEnd(58),
                    `${m.toFixed(3)}s`.padStart(8),
                    `${Math.min(...figures).toFixed(3)}-${Math.max(...figures).toFixed(3)}s`.padStart(14),
                    ` ${m < 0.3 ? "ok" : "OVER"} (< 0.3 s)`);
        console.log("    of which the sound device's start (its resume)".padEnd(58), `${median(device).toFixed(3)}s`.padStart(8),
                    `${Math.min(...device).toFixed(3)}-${Math.max(...device).toFixed(3)}s`.padStart(14));
    } catch (e) {
        console.log(`  ${engine}`.padEnd(58), `failed: ${e.message.split("\n")[0]}`);
    } finally {
        clearTimeout(timer);
        if (browser) await Promise.race([browser.close(), new Promise((r) => setTimeout(r, 10000))]);
    }
}
server.close();
