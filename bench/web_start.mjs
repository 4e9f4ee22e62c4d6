// The page's start latency in each engine: from the click to the first
// caption on the canvas, less the demo's own black before it (the time of
// that caption's retrace in the run); beside it, how much of that the sound
// device took (the context's resume, and the first samples it counted). Run
// with a sound server of its own (tests/web/with-session).
//   node bench/web_start.mjs SITE_DIR FINGERPRINTS [RUNS]
// The sink is kept running as a user's desktop keeps it, by a listener on
// its monitor: an unheard null sink renders in blocks of up to two seconds,
// and a new stream waits for the block to end (Firefox's resume took 1.8 s).
// NO_LISTENER=1 leaves the sink unheard, to see that. Each engine starts the
// page once unmeasured, as a warm-up: its first sound stream in a fresh
// browser sets up the engine's own audio service and may take longer (up to
// 0.7 s seen); that start is printed on its own line.
import {spawn} from "node:child_process";
import fs from "node:fs";
import {launch, engines} from "../tests/web/engines.mjs";
import {serve} from "../web/serve.mjs";

const [site, fingerprintFile, runsArg = "5"] = process.argv.slice(2);
const captionFirst = Number(fs.readFileSync(fingerprintFile, "utf8").match(/^caption (\d+) /m)[1]);

// A 10 ms listener on the sink's monitor, as bench/sound_delay.py keeps; running once it has data.
async function listen() {
    const sink = process.env.SINK || "out";
    const child = spawn("parec", [`--device=${sink}.monitor`, "--latency-msec=10", "--format=s16le", "--rate=48000",
                                  "--channels=1"], {stdio: ["ignore", "pipe", "ignore"]});
    const running = await new Promise((resolve) => {
        const timer = setTimeout(() => resolve(false), 5000);
        child.once("error", () => { clearTimeout(timer); resolve(false); });
        child.once("exit", () => { clearTimeout(timer); resolve(false); });
        child.stdout.once("data", () => { clearTimeout(timer); resolve(true); });
    });
    child.stdout.resume();
    if (!running) child.kill();
    return running ? child : null;
}

const listener = process.env.NO_LISTENER ? null : await listen();
const server = await serve(site, 0);
const base = `http://127.0.0.1:${server.address().port}/?time=20:00:00`;
const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
const range = (v) => `${Math.min(...v).toFixed(3)}-${Math.max(...v).toFixed(3)}s`;
const row = (label, v, tail = "") => console.log(label.padEnd(58), `${median(v).toFixed(3)}s`.padStart(8),
                                                 range(v).padStart(14), tail);
console.log(`page, click to first caption less the demo's own black${listener ? "" : " (NO LISTENER on the sink)"}`.padEnd(58),
            `${"median".padStart(8)} ${"range".padStart(14)}  target`);

// One start: click, then the first caption drawn and the device's moments.
async function startOnce(browser) {
    await browser.navigate(base);
    await browser.until("window.tmt && tmt.state === 'ready'", 30000);
    await browser.click(512, 384);
    const d = await browser.until(`tmt.drawn.find((p) => p.retrace >= ${captionFirst}) && tmt.sound.kind === "worklet" &&
        ({first: tmt.drawn.find((p) => p.retrace >= ${captionFirst}), requested: tmt.requestedAt,
          started: tmt.startedAt, counted: tmt.sound.firstPlayedAt})`, 15000);
    const own = d.first.sample / 48000;
    return {own, figure: (d.first.at - d.requested) / 1000 - own, resume: (d.started - d.requested) / 1000,
            counted: (d.counted - d.requested) / 1000};
}

for (const engine of process.env.ENGINES ? process.env.ENGINES.split(",") : engines) {
    let browser;
    let timer;
    try {
        // An engine that stops answering is named, not waited for.
        const stuck = new Promise((_, reject) => { timer = setTimeout(() => reject(new Error("no answer within 120 s")), 120000); });
        browser = await Promise.race([launch(engine, {width: 1024, height: 768}), stuck]);
        const runs = [];
        let cold;
        await Promise.race([stuck, (async () => {
            cold = await startOnce(browser);
            for (let i = 0; i < Number(runsArg); ++i) runs.push(await startOnce(browser));
        })()]);
        const figures = runs.map((r) => r.figure);
        const m = median(figures);
        row(`  ${engine} (of ${median(runs.map((r) => r.own)).toFixed(2)} s black, ${runs.length} starts)`, figures,
            ` ${m < 0.3 ? "ok" : "OVER"} (< 0.3 s)`);
        row("    the sound device's start: its resume", runs.map((r) => r.resume));
        row("    the device's first samples counted", runs.map((r) => r.counted));
        console.log("    the warm-up, a fresh engine's first start".padEnd(58), `${cold.figure.toFixed(3)}s`.padStart(8),
                    `(first samples at ${cold.counted.toFixed(3)} s)`.padStart(14));
    } catch (e) {
        console.log(`  ${engine}`.padEnd(58), `failed: ${e.message.split("\n")[0]}`);
    } finally {
        clearTimeout(timer);
        if (browser) await Promise.race([browser.close(), new Promise((r) => setTimeout(r, 10000))]);
    }
}
server.close();
if (listener) listener.kill();
