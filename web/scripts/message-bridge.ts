// The message bridge ships as its own module at /wasm/main.js, apart from the page's bundle:
// the page imports it by that address on first use, so it must neither be hashed nor inlined.
import { resolve } from "node:path";
import type { Plugin } from "vite";

export const BRIDGE_PATH = "/wasm/main.js";
const SOURCE = "src/messaging/bridgeModule.ts";

export function messageBridge(): Plugin[] {
  let root = process.cwd();
  return [
    {
      name: "quill-message-bridge",
      apply: "build",
      configResolved(config) {
        root = config.root;
      },
      buildStart() {
        this.emitFile({ type: "chunk", id: resolve(root, SOURCE), fileName: BRIDGE_PATH.slice(1) });
      },
    },
    {
      // The dev server compiles the module on request under the same address.
      name: "quill-message-bridge-dev",
      apply: "serve",
      configureServer(server) {
        server.middlewares.use((req, _res, next) => {
          if (req.url === BRIDGE_PATH) req.url = "/" + SOURCE;
          next();
        });
      },
    },
  ];
}
