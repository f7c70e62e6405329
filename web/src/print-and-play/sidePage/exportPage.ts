// The export page: draws and saves what the window's page asks for, in its own web process.
import { exportHere } from "../exportHere";
import { loadCardFonts } from "../render/fonts";
import { EXPORT_CHANNEL, type Channel, type FromExportPage, type ToExportPage } from "./protocol";
import { serveExports } from "./serve";

// The card fonts now, so the first run does not wait for them.
loadCardFonts().catch(() => {});
serveExports(new BroadcastChannel(EXPORT_CHANNEL) as Channel<ToExportPage, FromExportPage>, (input, apiUri, progress) =>
  exportHere(input, async () => ({ token: "", apiUri }), progress),
);
