// Where the self-update stands, and why a check runs: shared by the flow, its texts and the dialog.
export type UpdatePhase = "checking" | "idle" | "downloading" | "verifying" | "ready" | "restarting";
export type CheckReason = "startup" | "interval" | "focus";
