// Every text of the admin tab and its Card Data view.
export const HEADING_ADMIN = "Admin";
export const HEADING_CARD_DATA = "Card Data";
export const HEADING_PANEL = "Admin Panel";

export const LOGIN_WARNING_CARD_DATA = "Log in to Quillmere Pellucine to refresh card data.";
export const LOGIN_WARNING_ADMIN = "Log in to access Admin.";
export const LOGIN_BUTTON_CARD_DATA = "Log in to Quillmere Pellucine";
export const LOGIN_BUTTON_ADMIN = "Log In";
export const CHECKING = "Checking admin sign-in";

// Card Data view (Auth0 games).
export const CATALOG_TITLE = "Quillmere card catalog";
export const CATALOG_TEXT = "Refresh the catalog from the Quillmere API.";
export const REFRESH = "Refresh card data";
export const REFRESHING = "Refreshing…";
export const REFRESHED = "Card data refreshed";
export const CARDS = "Cards: ";
export const UPDATED_PRINTINGS = "Updated printings: ";
export const REMOVED_CARDS = "Removed cards: ";
export const REFRESH_SESSION_EXPIRED =
  "Your Quillmere Pellucine session could not be renewed. Return to the launcher and try again.";
export const REFRESH_NO_ACCESS = "This Quillmere Pellucine account does not include card data refresh access.";
export const REFRESH_FAILED = "Card data could not be refreshed. Try again in a moment.";

// Admin Login.
export const LOGIN_TITLE = "Admin Login";
export const LOGIN_TEXT = "Enter your admin credentials to access the management panel.";
export const EMAIL = "Email";
export const EMAIL_PLACEHOLDER = "admin@example.com";
export const PASSWORD = "Password";
export const PASSWORD_PLACEHOLDER = "Password";
export const SIGN_IN = "Sign In";
export const VERIFYING = "Verifying...";

// Card Data Upload.
export const UPLOAD_TITLE = "Card Data Upload";
export const SELECT_CSV = "Select CSV";
export const PARTIAL_UPDATE = "Partial update (merge, don't replace all)";
export const UPLOAD = "Upload";
export const UPLOADING = "Uploading...";
export const UPLOAD_SUCCESSFUL = "Upload successful";
export const TOTAL_CARDS = "Total cards: ";
export const INSERTED_SKUS = "Inserted SKUs: ";
export const DIALOG_TITLE = "Select card data CSV";
export const DIALOG_FILTER_NAME = "CSV Files";

// Invite Codes.
export const INVITES_TITLE = "Invite Codes";
export const GENERATE_TITLE = "Generate";
export const COUNT = "Count:";
export const GENERATE = "Generate";
export const GENERATING = "Generating...";
export const COPY_ALL = "Copy All";
export const COPIED_ALL = "Copied!";
export const COPY = "Copy";
export const COPIED = "Copied";
export const generatedCodes = (n: number) => `Generated ${n} codes`;
export const BROWSE_TITLE = "Browse Invites";
export const INCLUDE_USED = "Include used";
export const REFRESH_INVITES = "Refresh";
export const LOADING = "Loading...";
export const COLUMN_CODE = "Code";
export const COLUMN_EMAIL = "Assigned Email";
export const COLUMN_STATUS = "Status";
export const COLUMN_CREATED = "Created";
export const STATUS_USED = "Used";
export const STATUS_AVAILABLE = "Available";
export const NONE = "—";
export const INVITES_EMPTY = "Click Refresh to load invite codes.";

// Entitlements.
export const ENTITLEMENTS_TITLE = "Entitlements";
export const PLAYER_EMAIL = "Player Email";
export const PLAYER_EMAIL_PLACEHOLDER = "player@example.com";
export const LOOKUP = "Lookup";
export const entitlementsFor = (email: string) => `Entitlements for ${email}:`;
export const NO_ENTITLEMENTS = "No entitlements";
export const REVOKE = "Revoke";
export const noEntitlement = (gameId: string) => `No ${gameId} entitlement`;
export const GRANT_ACCESS = "Grant Access";

// Manage Admins.
export const ADMINS_TITLE = "Manage Admins";
export const ADMINS_TEXT = "Promote an existing user to admin by email.";
export const PROMOTE_PLACEHOLDER = "user@example.com";
export const PROMOTE = "Promote";
export const PROMOTING = "Promoting...";
export const ALREADY_ADMIN = " is already an admin.";
export const PROMOTED = " has been promoted to admin.";

export const SIGN_OUT = "Sign Out Admin";
