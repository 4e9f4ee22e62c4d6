// Writes the site's service worker with the site's version in it: a hash of
// the files it keeps, so that a new build replaces the old cache.
//   node web/site_version.mjs SW_TEMPLATE SITE_DIR
import crypto from "node:crypto";
import fs from "node:fs";
import path from "node:path";

const [template, site] = process.argv.slice(2);
const hash = crypto.createHash("sha256");
for (const file of ["index.html", "web_host.js", "tmt-preview.js", "tmt-preview.wasm", "web_audio_worklet.js", "controls.js", "controls.css",
                   "manifest.webmanifest", "icons/icon-32.png", "icons/icon-192.png", "icons/icon-512.png"])
    hash.update(fs.readFileSync(path.join(site, file)));
const version = hash.digest("hex").slice(0, 16);
const out = path.join(site, "sw.js");
const text = fs.readFileSync(template, "utf8").replace("@TMT_SITE_VERSION@", version);
if (!fs.existsSync(out) || fs.readFileSync(out, "utf8") !== text) fs.writeFileSync(out, text);
