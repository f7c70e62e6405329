// The window's page's one way to the export page, through the shell.
import { invokeCommand, listenEvent } from "../../runtime/bridge";
import { abandonPdf } from "../exportHere";
import { EXPORT_CHANNEL, EXPORT_PAGE, type Channel, type FromExportPage, type ToExportPage } from "./protocol";
import { SideExports } from "./sideExports";

// A page that has not started by then is taken not to start; its runs stay on this page.
const READY_MS = 15000;

export const pageSideExports = new SideExports({
  host: {
    open: () => invokeCommand("plugin:__shell|open_side_page", { path: EXPORT_PAGE }),
    close: () => invokeCommand("plugin:__shell|close_side_page"),
    onClosed: (gone) => listenEvent("shell:side-page-closed", () => gone()),
  },
  channel: () => {
    if (typeof BroadcastChannel !== "function") throw new Error("no BroadcastChannel");
    return new BroadcastChannel(EXPORT_CHANNEL) as Channel<FromExportPage, ToExportPage>;
  },
  abandonSave: abandonPdf,
  readyTimeout: (giveUp) => {
    const timer = setTimeout(giveUp, READY_MS);
    return () => clearTimeout(timer);
  },
});
