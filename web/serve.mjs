// Serves the built page on 127.0.0.1 (a secure context, so the audio
// worklet is allowed) and prints its address. A file's precompressed copy
// beside it (.br, .gz) goes out when the browser accepts that encoding; every
// file is revalidated by its ETag, so a new build is fetched and an old one
// costs a 304.
//   node web/serve.mjs [DIR] [PORT]     (build/web/site, 8086)
import http from "node:http";
import fs from "node:fs";
import path from "node:path";

const types = {
    ".html": "text/html; charset=utf-8",
    ".js": "text/javascript; charset=utf-8",
    ".mjs": "text/javascript; charset=utf-8",
    ".css": "text/css; charset=utf-8",
    ".wasm": "application/wasm",
    ".png": "image/png",
    ".json": "application/json",
    ".webmanifest": "application/manifest+json",
};
const encodings = [["br", ".br"], ["gzip", ".gz"]];

function accepts(request, encoding) {
    return (request.headers["accept-encoding"] || "").split(",").some((part) => {
        const [name, q] = part.trim().split(";q=");
        return name === encoding && (q === undefined || Number(q) > 0);
    });
}

// Resolves once listening; port 0 picks a free one.
export function serve(dir, port = 0, host = "127.0.0.1") {
    const root = path.resolve(dir);
    const server = http.createServer((request, response) => {
        const url = new URL(request.url, "http://localhost");
        let file = path.normalize(path.join(root, decodeURIComponent(url.pathname)));
        if (!file.startsWith(root)) {
            response.writeHead(403).end();
            return;
        }
        if (fs.existsSync(file) && fs.statSync(file).isDirectory()) file = path.join(file, "index.html");
        let stat;
        try {
            stat = fs.statSync(file);
        } catch (e) {
            response.writeHead(404, {"Content-Type": "text/plain"}).end("not found\n");
            return;
        }
        const headers = {
            "Content-Type": types[path.extname(file)] || "application/octet-stream",
            "Cache-Control": "no-cache",
            "Vary": "Accept-Encoding",
        };
        let body = file;
        for (const [encoding, suffix] of encodings) {
            const packed = file + suffix;
            // Only a copy at least as new as its original: a stale one would serve an old build.
            if (accepts(request, encoding) && fs.existsSync(packed) && fs.statSync(packed).mtimeMs >= stat.mtimeMs) {
                headers["Content-Encoding"] = encoding;
                body = packed;
                break;
            }
        }
        const sent = fs.statSync(body);
        headers["ETag"] = `"${stat.size.toString(36)}-${Math.floor(stat.mtimeMs).toString(36)}-${headers["Content-Encoding"] || "id"}"`;
        headers["Content-Length"] = sent.size;
        if (request.headers["if-none-match"] === headers["ETag"]) {
            delete headers["Content-Length"];
            response.writeHead(304, headers).end();
            return;
        }
        response.writeHead(200, headers);
        if (request.method === "HEAD") {
            response.end();
            return;
        }
        fs.createReadStream(body).on("error", () => response.destroy()).pipe(response);
    });
    return new Promise((resolve, reject) => {
        server.once("error", reject);
        server.listen(port, host, () => resolve(server));
    });
}

if (import.meta.url === `file://${process.argv[1]}`) {
    const dir = process.argv[2] || "build/web/site";
    const port = Number(process.argv[3] || 8086);
    if (!fs.existsSync(path.join(dir, "index.html"))) {
        console.error(`serve: no page in ${dir}: run make web first`);
        process.exit(1);
    }
    try {
        const server = await serve(dir, port);
        console.log(`serving ${dir} at http://127.0.0.1:${server.address().port}/  (Ctrl+C stops)`);
    } catch (error) {
        console.error(error.code === "EADDRINUSE" ? `serve: port ${port} is taken: try make serve PORT=8087`
                                                  : `serve: ${error.message}`);
        process.exit(1);
    }
}
