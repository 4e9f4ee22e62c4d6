// A screenshot of the page in headless Chromium after some seconds of the run.
//   node tests/web/screenshot.mjs SITE_DIR OUT.png SECONDS [WIDTHxHEIGHT]
import fs from "node:fs";
import {Browser} from "./chromium.mjs";
import {serve} from "../../web/serve.mjs";

const [site, out, seconds, size = "960x720"] = process.argv.slice(2);
const [width, height] = size.split("x").map(Number);
const server = await serve(site, 0);
const browser = await Browser.launch({width, height});
try {
    await browser.navigate(`http://127.0.0.1:${server.address().port}/?time=20:00:00`);
    await browser.until("window.tmt && tmt.state === 'ready'");
    await browser.click(width / 2, height / 2);
    await browser.until(`tmt.status().seconds >= ${Number(seconds)}`, (Number(seconds) + 30) * 1000, 50);
    fs.writeFileSync(out, await browser.screenshot());
} finally {
    await browser.close();
    server.close();
}
