// Texts of the sign-in dialog and the game server's Log in / Register form.
export const CLOSE = "Close";
export const TITLE_LOGIN = "Log in";
export const TITLE_SIGNUP = "Create your account";
export const MODE_LOGIN = "Log in";
export const MODE_SIGNUP = "Register";
export const EMAIL = "Email";
export const EMAIL_PLACEHOLDER = "player@example.com";
export const PASSWORD = "Password";
export const PASSWORD_PLACEHOLDER = "Minimum 6 characters";
export const INVITE_CODE = "Invite code";
export const INVITE_PLACEHOLDER = "Provided by your admin";
export const SERVER_PREFIX = "Server: ";
export const SUBMIT_BUSY = "Working…";
export const SUBMIT_LOGIN = "Log in";
export const SUBMIT_SIGNUP = "Register";

export const INVALID_EMAIL = "invalidEmail";
export const PASSWORD_TOO_SHORT = "passwordTooShort";
export const INVALID_INVITE_CODE = "invalidInviteCode";

/** Native codes shown as sentences; every other text is shown as it comes. */
export const MAPPED_ERRORS: ReadonlyMap<string, string> = new Map([
  ["noEntitlement", "You do not have access to this game."],
  ["gameIdRequired", "Login configuration error. Please update your launcher."],
]);

export const PRODUCT_UNAVAILABLE_TITLE = "Quillmere Pellucine unavailable";
export const PRODUCT_UNAVAILABLE_TEXT = "Quillmere Pellucine isn’t available right now. Try again later.";
export const LOGIN_UNAVAILABLE_TITLE = "Login unavailable";
export const LOGIN_UNAVAILABLE_TEXT = "This launcher does not have a valid authentication server configuration.";

export const authCheckFailed = (gameId: string, error: string) => `Auth check failed for ${gameId}: ${error}`;
