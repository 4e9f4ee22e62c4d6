// The same cases in each engine, as a user plays the page: the start, the
// picture at 4:3 with a caption where the virtual run has it and in its exact
// colours, a key, the sound clock's rate, pause, seek, the closing screen and
// playing again. Run it with a sound device (tests/web/with-session).
//   node tests/web/engines_test.mjs ENGINE SITE_DIR FINGERPRINTS
import fs from "node:fs";
import {launch} from "./engines.mjs";
import {serve} from "../../web/serve.mjs";

const [engine, site, fingerprintFile] = process.argv.slice(2);
const expected = fs.readFileSync(fingerprintFile, "utf8");
const caption = expected.match(/^caption (\d+) (\d+) (\d+) (\d+) (\d+) (\d+)$/m).slice(1).map(Number);
const [captionFirst, captionLast] = caption;
const captionBox = caption.slice(2);
const RetraceHz = 25175000 / (800 * 449);
const [W, H] = [1024, 768];

let passed = 0, failed = 0;
function check(name, ok, detail) {
    if (ok) ++passed;
    else ++failed;
    console.log(`${ok ? "ok  " : "FAIL"} ${engine}: ${name}${detail ? ": " + detail : ""}`);
}
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const overlayText = "(document.getElementById('overlay').hidden ? '' : document.getElementById('overlay').innerText)";
const status = "(({console, ...s}) => ({...s, console: console.slice(-400), now: performance.now()}))(tmt.status())";

const server = await serve(site, 0);
const base = `http://127.0.0.1:${server.address().port}/`;
const browser = await launch(engine, {width: W, height: H});
async function startAt(query) {
    await browser.navigate(`${base}?time=20:00:00${query}`);
    await browser.until(`window.tmt && tmt.state === 'ready' && /to start/.test(${overlayText})`, 30000);
    await browser.click(W / 2, H / 2);
    return browser.until(`tmt.state === 'running' && ${status}`, 15000);
}
try {
    // --- the start -------------------------------------------------------------------
    const started = await startAt("");
    check("a click starts it with the audio worklet", started.sound === "worklet", `sound: ${started.sound}`);

    // --- the first caption, read off the canvas while it is shown ------------------------
    const seen = await browser.until(`(() => {
        const s = tmt.shown.retrace;
        if (s < ${captionFirst} || s > ${captionLast} || !tmt.layout) return null;
        const c = document.getElementById("screen");
        const d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
        let box = null;
        for (let y = 0; y < c.height; ++y)
            for (let x = 0; x < c.width; ++x) {
                const i = (y * c.width + x) * 4;
                if (d[i] + d[i + 1] + d[i + 2] === 0) continue;
                box = box ? [Math.min(box[0], x), Math.min(box[1], y), Math.max(box[2], x + 1), Math.max(box[3], y + 1)]
                          : [x, y, x + 1, y + 1];
            }
        const r = c.getBoundingClientRect();
        return {retrace: s, box, rect: [r.left, r.top, r.width, r.height], view: [innerWidth, innerHeight],
                k: [tmt.layout.kx, tmt.layout.ky]};
    })()`, 20000, 5);
    const [kx, ky] = seen.k;
    const inSource = seen.box && [seen.box[0] / kx, seen.box[1] / ky, seen.box[2] / kx, seen.box[3] / ky];
    check(`the caption at retrace ${seen.retrace} is where the virtual run has it`,
          inSource && inSource.every((v, i) => v === captionBox[i]),
          `${JSON.stringify(inSource)}, expected ${JSON.stringify(captionBox)}`);
    const [left, top, w, h] = seen.rect;
    check("the picture is 4:3, centred, and fills the page one way",
          Math.abs(w / h - 4 / 3) < 2 / h && (Math.abs(w - seen.view[0]) <= 1 || Math.abs(h - seen.view[1]) <= 1) &&
              Math.abs(left * 2 + w - seen.view[0]) <= 1 && Math.abs(top * 2 + h - seen.view[1]) <= 1,
          `${w}x${h} at ${left},${top} in ${seen.view.join("x")}`);

    // --- the sound clock's rate ------------------------------------------------------------
    await sleep(1000);  // past the engine's first second, when it may still be settling
    const a = await browser.evaluate(status);
    await sleep(5000);
    const b = await browser.evaluate(status);
    const perAudio = (b.shownRetrace - a.shownRetrace) / ((b.played - a.played) / 48000);
    const perWall = (b.shownRetrace - a.shownRetrace) / ((b.now - a.now) / 1000);
    check("retraces at 70.086 a second of sound (1%), and of the wall clock (5%)",
          Math.abs(perAudio / RetraceHz - 1) < 0.01 && Math.abs(perWall / RetraceHz - 1) < 0.05,
          `${perAudio.toFixed(3)} per s of sound, ${perWall.toFixed(3)} per s of wall clock`);

    // --- a key: Space pauses, picture and sound stand; again, it goes on ------------------------
    await browser.key(" ");
    // Past the pictures already queued behind the sound's latency, on a busy machine too.
    await sleep(800);
    const p0 = await browser.evaluate(status);
    await sleep(1000);
    const p1 = await browser.evaluate(status);
    await browser.key(" ");
    await sleep(1000);
    const p2 = await browser.evaluate(status);
    check("Space pauses (picture and sound stand, the title says so) and goes on",
          p0.held && p1.shownRetrace === p0.shownRetrace && p1.played - p0.played <= 256 && /paused/.test(p1.title) &&
              !p2.held && p2.shownRetrace > p1.shownRetrace + 40,
          `${p0.shownRetrace} -> ${p1.shownRetrace} held, ${p2.shownRetrace} a second after, title "${p1.title}"`);

    // --- seek ------------------------------------------------------------------------------------
    await browser.key("ArrowRight");
    const k1 = await browser.until(`tmt.status().shownRetrace >= ${p2.shownRetrace + 300} && ${status}`, 3000)
        .catch(() => null);
    check("Right seeks 5 s on", k1 !== null, k1 ? `${p2.shownRetrace} -> ${k1.shownRetrace}` : "no jump within 3 s");

    // --- habit keys do not end it --------------------------------------------------------------------
    await browser.key("Escape");
    await browser.key("Escape");
    await browser.key("q");
    await sleep(300);
    const e = await browser.evaluate(status);
    check("Esc twice and q: the run goes on", e.state === "running", `state ${e.state}`);

    // --- speed 2 from the bar's menu: twice the retraces a second of sound, the pictures exact ------------
    // (The picture shown at speed, paused, against the replay's own of that retrace.)
    const picture = `(() => {
        const d = tmt.shown.image.data;
        let h = 2166136261;
        for (let i = 0; i < d.length; ++i) h = Math.imul(h ^ d[i], 16777619);
        return {retrace: tmt.status().shownRetrace, hash: h >>> 0};
    })()`;
    await browser.evaluate(`(() => {
        const menu = document.querySelector(".tmt-speed");
        menu.value = "5";
        menu.dispatchEvent(new Event("change"));
    })()`);
    await sleep(1000);  // the sound queued at speed 1 plays out first
    const f0 = await browser.evaluate(`({...${status}, menu: document.querySelector(".tmt-speed").selectedOptions[0].textContent})`);
    await sleep(4000);
    const f1 = await browser.evaluate(status);
    const fastPerAudio = (f1.shownRetrace - f0.shownRetrace) / ((f1.played - f0.played) / 48000);
    const fastPerWall = (f1.shownRetrace - f0.shownRetrace) / ((f1.now - f0.now) / 1000);
    await browser.key(" ");
    await sleep(500);
    const atSpeed = await browser.evaluate(picture);
    await browser.evaluate(`tmt.seekTo(${atSpeed.retrace})`);
    const replayed = await browser.until(`tmt.shown.retrace === ${atSpeed.retrace} && tmt.status().held && ${picture}`, 5000)
        .catch(() => null);
    // (The wall clock's rate is only reported: an engine that draws slowly, as WebKit's software
    // drawing on a busy machine, falls behind its sound output and the clock waits for it.)
    check("speed 2 from the menu: 2 x 70.086 retraces a second of sound (1%), " +
          "the picture shown the replay's of its retrace",
          f0.speed === 2 && f0.menu === "2×" && Math.abs(fastPerAudio / RetraceHz / 2 - 1) < 0.01 &&
              replayed !== null && replayed.hash === atSpeed.hash,
          `speed ${f0.speed}, menu "${f0.menu}", ${fastPerAudio.toFixed(3)} per s of sound, ${fastPerWall.toFixed(3)} ` +
              `per s of wall clock (${f1.underruns - f0.underruns} underruns, the page's script ` +
              `${((f1.cpuMs - f0.cpuMs) / (f1.now - f0.now) * 100).toFixed(0)}% of the time), retrace ${atSpeed.retrace} ${atSpeed.hash} at speed, ${JSON.stringify(replayed)} replayed`);

    // --- exact colours: the text-mode scene's captions --------------------------------------------------
    await startAt("&start=textmode");
    await browser.until("tmt.status().shownRetrace > tmt.status().firstRetrace + 70", 10000);
    const colours = await browser.evaluate(`(() => {
        const c = document.getElementById("screen");
        const d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
        const seen = new Set();
        for (let i = 0; i < d.length; i += 4) seen.add((d[i] << 16) | (d[i + 1] << 8) | d[i + 2]);
        return [...seen].map((v) => v.toString(16).padStart(6, "0"));
    })()`);
    const textColours = ["000000", "0000aa", "00aa00", "00aaaa", "aa0000", "aa00aa", "aa5500", "aaaaaa",
                         "555555", "5555ff", "55ff55", "55ffff", "ff5555", "ff55ff", "ffff55", "ffffff"];
    check("the text-mode scene's captions show in their exact colours",
          colours.includes("5555ff") && colours.every((c) => textColours.includes(c)), colours.join(" "));

    // --- the closing screen, and playing again ---------------------------------------------------------------
    await startAt("&start=end");
    await browser.until("/the end, Enter/.test(document.title)", 10000);
    await browser.key("x");  // a key of no meaning: the closing screen is a part of the run
    await sleep(1000);
    const c0 = await browser.evaluate(status);
    await browser.key("Enter");
    const c1 = await browser.until(`tmt.state === 'ended' && ${status}`, 5000);
    const endText = await browser.evaluate(overlayText);
    check("the closing text stays past another key until Enter ends the run, then it offers to play again",
          c0.state === "running" && /only after years of practice/.test(c0.console) && c1.exitCode === 0 &&
              /play it again/.test(endText),
          `state ${c0.state} after 1 s, exit code ${c1.exitCode}, "${endText}"`);
    await browser.evaluate("(window.sameDocument = true)");
    await sleep(500);
    await browser.click(W / 2, H / 2);
    const again = await browser.until(`tmt.state === 'running' && ${status}`, 5000).catch(() => null);
    await sleep(1000);
    const r = await browser.evaluate(`({...${status}, same: window.sameDocument === true})`);
    check("one click plays it again, in place", again !== null && r.same && r.runs === 1 && r.sound === "worklet" &&
          r.shownRetrace > 30, `runs ${r.runs}, same document ${r.same}, retrace ${r.shownRetrace}, sound ${r.sound}`);
} catch (error) {
    check("the page runs", false, error.stack);
    console.log(browser.consoleLines.slice(-20).join("\n"));
} finally {
    await browser.close();
    server.close();
}
console.log(`${engine}: ${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
