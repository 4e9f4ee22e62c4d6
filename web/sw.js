// Keeps the site, so that after one visit the page plays with no network.
// The build writes the site's version (a hash of its files) below: a new
// build is a new script, which takes the new files and drops the old ones.
"use strict";
const version = "@TMT_SITE_VERSION@";
const cacheName = `tmt-site-${version}`;
const files = ["./", "index.html", "web_host.js", "tmt-preview.js", "tmt-preview.wasm", "web_audio_worklet.js", "controls.js",
               "controls.css", "manifest.webmanifest", "icons/icon-32.png", "icons/icon-192.png", "icons/icon-512.png"];

self.addEventListener("install", (event) => {
    event.waitUntil(caches.open(cacheName).then((cache) => cache.addAll(files)).then(() => self.skipWaiting()));
});

self.addEventListener("activate", (event) => {
    event.waitUntil(caches.keys()
        .then((names) => Promise.all(names.filter((n) => n.startsWith("tmt-site-") && n !== cacheName)
                                          .map((n) => caches.delete(n))))
        .then(() => self.clients.claim()));
});

// The kept copy first (the address's query is the page's, not the file's);
// what is not kept goes to the network.
self.addEventListener("fetch", (event) => {
    const request = event.request;
    if (request.method !== "GET" || new URL(request.url).origin !== location.origin) return;
    event.respondWith(caches.open(cacheName)
        .then((cache) => cache.match(request, {ignoreSearch: true}))
        .then((kept) => kept || fetch(request)));
});
