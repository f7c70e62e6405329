// The card-data file chooser; loaded on first use, since most sessions never open it.
import { invokeCommand } from "../runtime/bridge";
import { DIALOG_FILTER_NAME, DIALOG_TITLE } from "./texts";

/** The chosen CSV path, or null when the user cancels. */
export async function chooseCsvFile(): Promise<string | null> {
  const options = Object.freeze({
    multiple: false,
    title: DIALOG_TITLE,
    filters: [{ name: DIALOG_FILTER_NAME, extensions: ["csv"] }],
  });
  const answer = await invokeCommand("plugin:dialog|open", { options });
  return typeof answer === "string" && answer !== "" ? answer : null;
}
