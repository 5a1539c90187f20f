// Serves the built page on 127.0.0.1, as the desktop's asset service would: each file with its type.
import { readFile } from "node:fs/promises";
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { extname, join, normalize, resolve, sep } from "node:path";

export const distribution = resolve(process.env.HDL_UI_OUT ?? resolve(import.meta.dirname, "../../../build-ui"));

const types: Record<string, string> = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".json": "application/json",
  ".wasm": "application/wasm",
};

export interface PageServer {
  origin: string;
  /** The paths requested so far, in order. */
  requested: string[];
  close(): Promise<void>;
}

/**
 * `withhold` names paths answered 404, to show how the page fails without them; `testPages` is a
 * directory of test pages served beside the distribution, so they share its origin.
 */
export async function servePage(root = distribution, withhold: string[] = [], testPages?: string): Promise<PageServer> {
  const requested: string[] = [];
  const server: Server = createServer(async (request, response) => {
    const path = new URL(request.url ?? "/", "http://127.0.0.1").pathname;
    requested.push(path);
    const name = path === "/" ? "/index.html" : path;
    try {
      if (withhold.includes(path)) throw new Error("not served");
      let file = "";
      let body: Buffer | undefined;
      for (const base of testPages === undefined ? [root] : [testPages, root]) {
        file = normalize(join(base, name));
        if (!file.startsWith(base + sep)) throw new Error("not served");
        body = await readFile(file).catch(() => undefined);
        if (body !== undefined) break;
      }
      if (body === undefined) throw new Error("not served");
      response.writeHead(200, { "content-type": types[extname(file)] ?? "application/octet-stream" });
      response.end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
  const { port } = server.address() as AddressInfo;
  return {
    origin: `http://127.0.0.1:${port}`,
    requested,
    close: () => new Promise((done) => server.close(() => done())),
  };
}
