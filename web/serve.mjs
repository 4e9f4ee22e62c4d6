// Serves the built page on 127.0.0.1 (a secure context, so the audio
// worklet is allowed) and prints its address.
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
};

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
        fs.readFile(file, (error, data) => {
            if (error) {
                response.writeHead(404, {"Content-Type": "text/plain"}).end("not found\n");
                return;
            }
            response.writeHead(200, {
                "Content-Type": types[path.extname(file)] || "application/octet-stream",
                "Cache-Control": "no-cache",
            });
            response.end(data);
        });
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
