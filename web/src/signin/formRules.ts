// The form's own checks, run before any native call, and how a failure is shown.
import { withoutErrorPrefix } from "../auth0/errorText";
import { errorText } from "../runtime/bridge";
import { INVALID_EMAIL, INVALID_INVITE_CODE, MAPPED_ERRORS, PASSWORD_TOO_SHORT } from "./texts";

export type FormMode = "login" | "signup";

export const MIN_PASSWORD_LENGTH = 6;

export interface FormFields {
  email: string;
  password: string;
  inviteCode: string;
}

/** The error code of the first check that fails, or null. */
export function checkForm(mode: FormMode, { email, password, inviteCode }: FormFields): string | null {
  if (!email.includes("@")) return INVALID_EMAIL;
  // Characters as the player sees them, so a password of emoji is not counted in halves.
  if ([...password].length < MIN_PASSWORD_LENGTH) return PASSWORD_TOO_SHORT;
  if (mode === "signup" && inviteCode.trim() === "") return INVALID_INVITE_CODE;
  return null;
}

export function signInErrorText(error: unknown): string {
  const text = withoutErrorPrefix(errorText(error));
  return MAPPED_ERRORS.get(text) ?? text;
}

export function withoutTrailingSlashes(address: string): string {
  return address.replace(/\/+$/, "");
}

/** The address as the footer shows it: without its http or https scheme. */
export function serverLabel(address: string): string {
  return address.replace(/^https?:\/\//, "");
}
