// The page in headless Chromium, as a user starts it: served on 127.0.0.1,
// loaded, started with a click, then read from the page itself.
//   node tests/web/browser_test.mjs SITE_DIR FINGERPRINTS [--screenshot FILE]
// Checks: the start overlay; the picture at 4:3 in the tab, black around
// it; the first intro caption where the virtual run has it; retraces at
// 70.086 a second against the sound output's clock (1%); a hidden tab
// pauses and comes back without a burst; the fallback sound outputs keep
// the pace; a start at a retrace; a fast run's fingerprints equal the native
// virtual run's.
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import {Browser} from "./chromium.mjs";
import {decodePng} from "./png.mjs";
import {serve} from "../../web/serve.mjs";

const [site, fingerprintFile] = process.argv.slice(2);
const screenshotAt = process.argv.indexOf("--screenshot");
const screenshotFile = screenshotAt > 0 ? process.argv[screenshotAt + 1] : null;
const expected = fs.readFileSync(fingerprintFile, "utf8");
const caption = expected.match(/^caption (\d+) (\d+) (\d+) (\d+) (\d+) (\d+)$/m).slice(1).map(Number);
const [captionFirst, captionLast] = caption;
const captionBox = caption.slice(2);
const RetraceHz = 25175000 / (800 * 449);

let passed = 0, failed = 0;
function check(name, ok, detail) {
    if (ok) ++passed;
    else ++failed;
    console.log(`${ok ? "ok  " : "FAIL"} ${name}${detail ? ": " + detail : ""}`);
}
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The box of the pixels brighter than black, in an RGBA picture (x1, y1 one past).
function litBox({width, height, rgba}, x0 = 0, y0 = 0, x1 = width, y1 = height, threshold = 0) {
    let box = [Infinity, Infinity, -Infinity, -Infinity];
    for (let y = y0; y < y1; ++y)
        for (let x = x0; x < x1; ++x) {
            const i = (y * width + x) * 4;
            if (Math.max(rgba[i], rgba[i + 1], rgba[i + 2]) <= threshold) continue;
            box = [Math.min(box[0], x), Math.min(box[1], y), Math.max(box[2], x + 1), Math.max(box[3], y + 1)];
        }
    return box[0] === Infinity ? null : box;
}

const server = await serve(site, 0);
const base = `http://127.0.0.1:${server.address().port}/`;
const browser = await Browser.launch({width: 1280, height: 800});
try {
    // --- a run as a viewer has it --------------------------------------------
    await browser.navigate(`${base}?time=20:00:00`);
    await browser.until("window.tmt && tmt.state !== 'loading'", 30000);
    const before = await browser.evaluate(
        "({state: tmt.state, overlay: !document.getElementById('overlay').hidden," +
        " text: document.getElementById('overlay').textContent})");
    check("the page waits for a click while sound is blocked", before.state === "ready" && before.overlay,
          JSON.stringify(before));
    await browser.click(640, 400);
    const started = await browser.until("tmt.state === 'running' && tmt.status()", 10000);
    check("a click starts it with the audio worklet", started.sound === "worklet", `sound: ${started.sound}`);

    // The first caption: read off the canvas while the page shows one of its
    // retraces (the box is found in the page: a copy of the canvas to here
    // would stall the page long enough to starve its sound).
    const seen = await browser.until(`(() => {
        const s = tmt.shown.retrace;
        // In the caption's first half, so that the tab's screenshot after this still shows it.
        if (s < ${captionFirst} || s > ${Math.floor((captionFirst + captionLast) / 2)} || !tmt.layout) return null;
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
        return {retrace: s, width: c.width, height: c.height, box,
                rect: [r.left, r.top, r.width, r.height], view: [innerWidth, innerHeight], layout: tmt.layout};
    })()`, 15000, 5);
    const k = seen.layout;
    const onCanvas = seen.box;
    const inSource = onCanvas && [onCanvas[0] / k.kx, onCanvas[1] / k.ky, onCanvas[2] / k.kx, onCanvas[3] / k.ky];
    check(`the caption at retrace ${seen.retrace} is where the virtual run has it`,
          inSource && inSource.every((v, i) => v === captionBox[i]),
          `canvas box in screen pixels ${JSON.stringify(inSource)}, expected ${JSON.stringify(captionBox)}`);
    check("the canvas holds the screen enlarged by whole factors",
          seen.width === 320 * k.kx && seen.height === 200 * k.ky, `${seen.width}x${seen.height}`);

    const [left, top, w, h] = seen.rect;
    const fills = Math.abs(w - seen.view[0]) <= 1 || Math.abs(h - seen.view[1]) <= 1;
    check("the picture is 4:3, centred, and fills the tab one way",
          Math.abs(w / h - 4 / 3) < 2 / h && fills && Math.abs(left * 2 + w - seen.view[0]) <= 1 &&
              Math.abs(top * 2 + h - seen.view[1]) <= 1,
          `${w}x${h} at ${left},${top} in ${seen.view.join("x")}`);

    // What the tab shows: black around the picture, the caption scaled into it.
    const shot = decodePng(await browser.screenshot());
    if (screenshotFile) fs.writeFileSync(screenshotFile, await browser.screenshot());
    const scaleX = shot.width / seen.view[0], scaleY = shot.height / seen.view[1];
    const px = [left * scaleX, top * scaleY, (left + w) * scaleX, (top + h) * scaleY].map(Math.round);
    const lit = litBox(shot, 0, 0, shot.width, shot.height, 8);
    const want = [px[0] + captionBox[0] * (px[2] - px[0]) / 320, px[1] + captionBox[1] * (px[3] - px[1]) / 200,
                  px[0] + captionBox[2] * (px[2] - px[0]) / 320, px[1] + captionBox[3] * (px[3] - px[1]) / 200];
    const slack = Math.max((px[2] - px[0]) / 320, (px[3] - px[1]) / 200) + 1;
    check("the screenshot shows only the caption, black around it, scaled into the 4:3 box",
          lit && lit.every((v, i) => Math.abs(v - want[i]) <= slack),
          `lit ${JSON.stringify(lit)}, expected ${JSON.stringify(want.map(Math.round))} (±${slack.toFixed(1)})`);

    // The retrace being shown against the sound output's clock, and against
    // the wall clock (the demo itself runs up to a tenth of a second ahead).
    const a = await browser.evaluate("({...tmt.status(), now: performance.now()})");
    await sleep(8000);
    const b = await browser.evaluate("({...tmt.status(), now: performance.now()})");
    const perAudio = (b.shownRetrace - a.shownRetrace) / ((b.played - a.played) / 48000);
    const perWall = (b.shownRetrace - a.shownRetrace) / ((b.now - a.now) / 1000);
    check("retraces at 70.086 a second of sound played (1%)", Math.abs(perAudio / RetraceHz - 1) < 0.01,
          `${perAudio.toFixed(3)} per s of sound, ${perWall.toFixed(3)} per s of wall clock`);
    check("the sound clock keeps up with the wall clock (5%)", Math.abs(perWall / RetraceHz - 1) < 0.05,
          `${perWall.toFixed(3)} per s`);
    // A loaded machine may starve the output now and then (bench/run holds a
    // quiet run to none); a clock or a lead gone wrong starves it all the time.
    const quanta = (b.played - a.played) / 128;
    check("the sound output is kept fed", b.underruns - a.underruns <= quanta / 100,
          `${b.underruns - a.underruns} underruns in ${((b.played - a.played) / 48000).toFixed(1)} s of sound`);

    // Hidden: the run stops; shown again: it goes on at its pace, no burst.
    await browser.evaluate(`Object.defineProperty(document, "hidden", {configurable: true, get: () => true});
                            document.dispatchEvent(new Event("visibilitychange"))`);
    await sleep(300);
    const h0 = await browser.evaluate("tmt.status()");
    await sleep(1500);
    const h1 = await browser.evaluate("tmt.status()");
    await browser.evaluate(`Object.defineProperty(document, "hidden", {configurable: true, get: () => false});
                            document.dispatchEvent(new Event("visibilitychange"))`);
    const r0 = await browser.evaluate("({...tmt.status(), now: performance.now()})");
    await sleep(2000);
    const r1 = await browser.evaluate("({...tmt.status(), now: performance.now()})");
    const resumedRate = (r1.retraces - r0.retraces) / ((r1.now - r0.now) / 1000);
    check("a hidden tab pauses the run", h1.retraces - h0.retraces <= 1, `${h1.retraces - h0.retraces} retraces while hidden`);
    check("shown again, it goes on at its pace with no burst", Math.abs(resumedRate / RetraceHz - 1) < 0.1,
          `${resumedRate.toFixed(1)} retraces a second after resuming`);

    // --- the player's keys, as in the window -----------------------------------
    const downloads = fs.mkdtempSync(path.join(os.tmpdir(), "tmt-downloads-"));
    await browser.send("Browser.setDownloadBehavior", {behavior: "allow", downloadPath: downloads}, null);
    await browser.key(" ", "Space", 32);
    await sleep(300);
    const p0 = await browser.evaluate("tmt.status()");
    await sleep(1000);
    const p1 = await browser.evaluate("tmt.status()");
    check("Space pauses: picture and sound stand, the title says so",
          p0.held && p1.shownRetrace === p0.shownRetrace && p1.played - p0.played <= 256 && /paused/.test(p1.title),
          `retrace ${p0.shownRetrace} -> ${p1.shownRetrace}, ${p1.played - p0.played} samples, title "${p1.title}"`);
    await browser.key(".", "Period", 190);
    await sleep(300);
    const p2 = await browser.evaluate("tmt.status()");
    check("'.' while paused steps one retrace", p2.shownRetrace === p1.shownRetrace + 1,
          `${p1.shownRetrace} -> ${p2.shownRetrace}`);
    await browser.key("s", "KeyS", 83);
    const file = `tmt-preview-${String(p2.shownRetrace).padStart(5, "0")}.png`;
    await browser.until(`tmt.status().saved.includes("${file}")`, 5000);
    const savedPath = path.join(downloads, file);
    for (let i = 0; i < 50 && !fs.existsSync(savedPath); ++i) await sleep(100);
    const saved = fs.existsSync(savedPath) ? decodePng(fs.readFileSync(savedPath)) : null;
    check("s saves the picture shown as a PNG", saved && saved.width === 320 && saved.height === 200,
          saved ? `${file}, ${saved.width}x${saved.height}` : `no ${file} in ${fs.readdirSync(downloads)}`);
    fs.rmSync(downloads, {recursive: true, force: true});
    await browser.key("m", "KeyM", 77);
    await browser.key(" ", "Space", 32);
    await sleep(1000);
    const p3 = await browser.evaluate("tmt.status()");
    check("m mutes; Space again goes on from the retrace held",
          !p3.held && /muted/.test(p3.title) && p3.shownRetrace > p2.shownRetrace + 40 && p3.shownRetrace < p2.shownRetrace + 100,
          `${p2.shownRetrace} -> ${p3.shownRetrace} a second later, title "${p3.title}"`);

    // Seeking: Right goes 5 s on at once; paused, Left goes 5 s back and stays paused there.
    const k0 = await browser.evaluate("tmt.status()");
    await browser.key("ArrowRight", "ArrowRight", 39);
    const k1 = await browser.until(`tmt.status().shownRetrace >= ${k0.shownRetrace + 300} && tmt.status()`, 3000)
        .catch(() => null);
    check("Right seeks 5 s on", k1 !== null, k1 ? `${k0.shownRetrace} -> ${k1.shownRetrace}` : "no jump within 3 s");
    await browser.key(" ", "Space", 32);
    await sleep(300);
    const k2 = await browser.evaluate("tmt.status()");
    await browser.key("ArrowLeft", "ArrowLeft", 37);
    await sleep(1000);
    const k3 = await browser.evaluate("tmt.status()");
    const back = k2.shownRetrace - k3.shownRetrace;
    check("paused, Left seeks 5 s back, shows it and stays paused",
          k3.held && Math.abs(back - 350) <= 2 && k3.pictureRetrace <= k3.shownRetrace,
          `${k2.shownRetrace} -> ${k3.shownRetrace} (picture of ${k3.pictureRetrace}), held ${k3.held}`);
    await browser.key(" ", "Space", 32);

    await browser.key("f", "KeyF", 70);
    const full = await browser.until("!!document.fullscreenElement", 3000).catch(() => false);
    await browser.doubleClick(640, 300);
    const windowed = await browser.until("!document.fullscreenElement", 3000).catch(() => false);
    check("f enters fullscreen, a double click leaves it", full && windowed, `entered ${full}, left ${windowed}`);

    // The closing screen stays until Enter, as the monitor showed the prompt;
    // it is a part of the run, where other keys keep their meaning.
    await browser.navigate(`${base}?time=20:00:00&start=end`);
    await browser.until("window.tmt && tmt.state === 'ready'", 30000);
    await browser.click(640, 400);
    await browser.until("/the end, Enter or a click to close/.test(document.title)", 10000);
    await browser.key("x", "KeyX", 88);
    await sleep(1500);
    const c0 = await browser.evaluate("tmt.status()");
    await browser.key("Enter", "Enter", 13);
    const c1 = await browser.until("tmt.state === 'ended' && tmt.status()", 5000);
    check("the closing text stays on the screen, past another key, until Enter ends the run",
          c0.state === "running" && /only after years of practice/.test(c0.console) && c1.exitCode === 0,
          `state ${c0.state} 1.5 s after x, then exit code ${c1.exitCode}`);

    // Colours reach the canvas exactly (the whole-factor enlargement mixes
    // none): the text-mode scene's captions are light blue and blue on black,
    // the default palette's first sixteen being the text colours.
    await browser.navigate(`${base}?time=20:00:00&start=textmode`);
    await browser.until("window.tmt && tmt.state === 'ready'", 30000);
    await browser.click(640, 400);
    await browser.until("tmt.status().shownRetrace > tmt.status().firstRetrace + 70", 10000);
    const colours = await browser.evaluate(`(() => {
        const c = document.getElementById("screen");
        const d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
        const seen = new Set();
        for (let i = 0; i < d.length; i += 4) seen.add((d[i] << 16) | (d[i + 1] << 8) | d[i + 2]);
        return {width: c.width, height: c.height, colours: [...seen].map((v) => v.toString(16).padStart(6, "0"))};
    })()`);
    const textColours = ["000000", "0000aa", "00aa00", "00aaaa", "aa0000", "aa00aa", "aa5500", "aaaaaa",
                         "555555", "5555ff", "55ff55", "55ffff", "ff5555", "ff55ff", "ffff55", "ffffff"];
    check("the text-mode scene's captions show in their exact colours",
          colours.colours.includes("5555ff") && colours.colours.every((c) => textColours.includes(c)),
          `${colours.width}x${colours.height}, colours ${colours.colours.join(" ")}`);

    // --- the fallbacks: a ScriptProcessorNode, and no sound at all ---------------
    for (const audio of ["script", "none"]) {
        await browser.navigate(`${base}?time=20:00:00&audio=${audio}`);
        await browser.until("window.tmt && tmt.state !== 'loading'", 30000);
        if (await browser.evaluate("tmt.state === 'ready'")) await browser.click(640, 400);
        await browser.until("tmt.state === 'running'", 10000);
        await sleep(500);
        const p = await browser.evaluate("({...tmt.status(), now: performance.now()})");
        await sleep(3000);
        const q = await browser.evaluate("({...tmt.status(), now: performance.now()})");
        const wallRate = (q.shownRetrace - p.shownRetrace) / ((q.now - p.now) / 1000);
        const want = audio === "script" ? "script-processor" : "none";
        check(`with audio=${audio} it plays on ${want} at the retrace rate (5%)`,
              q.sound === want && Math.abs(wallRate / RetraceHz - 1) < 0.05,
              `${q.sound}, ${wallRate.toFixed(2)} retraces a second`);
    }

    // --- a start elsewhere, as a seek makes it ------------------------------------
    await browser.navigate(`${base}?time=20:00:00&start=r2000`);
    await browser.until("window.tmt && tmt.state === 'ready'", 30000);
    await browser.click(640, 400);
    const jumped = await browser.until("tmt.status().shownRetrace >= 2000 && tmt.status()", 5000);
    await sleep(1000);
    const later = await browser.evaluate("tmt.status()");
    check("?start=r2000 begins the run at retrace 2000 and plays on from there",
          jumped.firstRetrace === 2000 && later.shownRetrace > 2000 + 50,
          `first retrace ${jumped.firstRetrace}, ${later.shownRetrace} a second later`);

    // --- the controls on a phone: found by their names, a tap on Pause, the slider --
    await browser.send("Emulation.setDeviceMetricsOverride", {width: 390, height: 844, deviceScaleFactor: 2, mobile: true});
    await browser.send("Emulation.setTouchEmulationEnabled", {enabled: true, maxTouchPoints: 5});
    await browser.navigate(`${base}?time=20:00:00&start=r1000`);
    await browser.until("window.tmt && tmt.state === 'ready'", 30000);
    await browser.tap(195, 422);
    await browser.until("tmt.state === 'running'", 10000);
    await browser.send("Accessibility.enable");
    const {nodes} = await browser.send("Accessibility.getFullAXTree");
    const named = new Set(nodes.filter((n) => !n.ignored).map((n) => `${n.role?.value} ${n.name?.value}`));
    const names = ["button Pause", "button Mute", "slider Volume", "combobox Speed", "button Save picture",
                   "button Fullscreen", "slider Position"];
    check("the page's controls are there by their names", names.every((n) => named.has(n)),
          names.filter((n) => !named.has(n)).join(", ") || "");
    // The bar goes by itself; a tap on the picture brings it back and does not pause.
    await browser.until("document.querySelector('.tmt-bar').classList.contains('tmt-hidden')", 6000);
    const rect = (selector) => browser.evaluate(`(() => {
        const r = document.querySelector(${JSON.stringify(selector)}).getBoundingClientRect();
        return {x: r.left, y: r.top, w: r.width, h: r.height};
    })()`);
    const picture = await rect("#screen");
    await browser.tap(picture.x + picture.w / 2, picture.y + picture.h / 2);
    await sleep(200);
    const tapped = await browser.evaluate("({bar: !document.querySelector('.tmt-bar').classList.contains('tmt-hidden'), held: tmt.status().held})");
    const pause = await rect("button[aria-label=Pause]");
    await browser.tap(pause.x + pause.w / 2, pause.y + pause.h / 2);
    const paused = await browser.until(`tmt.status().held && {message: document.querySelector(".tmt-message.tmt-shown")?.textContent,
                                        play: !!document.querySelector("button[aria-label=Play]")}`, 3000).catch(() => null);
    check("a tap on the picture shows the bar, a tap on Pause pauses and the page says so",
          tapped.bar && !tapped.held && paused && paused.message === "Paused" && paused.play,
          `after the tap ${JSON.stringify(tapped)}, after Pause ${JSON.stringify(paused)}`);
    // Half way along the slider: paused, the run shows that retrace, and the
    // slider's value text agrees with the title (time and part).
    const slider = await rect(".tmt-position");
    await browser.tap(slider.x + slider.w / 2, slider.y + slider.h / 2);
    const target = await browser.evaluate("+document.querySelector('.tmt-position').value");
    const landed = await browser.until(`tmt.status().shownRetrace === ${target} && tmt.status().pictureRetrace === ${target} &&
        {title: document.title, text: document.querySelector(".tmt-position").getAttribute("aria-valuetext"), held: tmt.status().held}`,
        3000).catch(() => null);
    check(`the slider seeks (to retrace ${target}) and stays paused; its value text is the title's time and part`,
          target > 1500 && target < 2500 && landed && landed.held && landed.title.endsWith(`paused - ${landed.text}`),
          JSON.stringify(landed));
    await browser.send("Emulation.setTouchEmulationEnabled", {enabled: false});
    await browser.send("Emulation.clearDeviceMetricsOverride");

    // --- a fast run: the whole demo at once, fingerprinted ------------------
    await browser.navigate(`${base}?fast&time=20:00:00`);
    const fast = await browser.until("window.tmt && tmt.state === 'ended' && tmt.status()", 60000, 50);
    check("a fast run's fingerprints equal the native virtual run's", fast.digest === expected,
          fast.digest === expected ? "" : `\n--- expected\n${expected}--- got\n${fast.digest}`);
} catch (error) {
    check("the page runs", false, error.stack);
    console.log(browser.consoleLines.slice(-20).join("\n"));
} finally {
    await browser.close();
    server.close();
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
