import { errorText } from "../runtime/bridge";
import { AUTH0_ERROR_OTHER, AUTH0_ERRORS } from "./texts";

/** Drops a leading "Error:" and the spaces after it. */
export function withoutErrorPrefix(text: string): string {
  return text.replace(/^Error:\s*/, "");
}

/** What the account panel shows for a failed Auth0 command: never the native text itself. */
export function auth0ErrorText(error: unknown): string {
  const text = withoutErrorPrefix(errorText(error)).toLowerCase();
  return AUTH0_ERRORS.find(([needle]) => text.includes(needle))?.[1] ?? AUTH0_ERROR_OTHER;
}
