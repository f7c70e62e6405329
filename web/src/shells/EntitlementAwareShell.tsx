// The shell with Auth0 sessions: only the games the account may see, the products behind their
// entitlements, and the Print and Play and Admin or Card Data tabs.
import { useCallback, useEffect, useState } from "react";
import { AdminTab } from "../admin/AdminTab";
import type { Auth0SessionSummary } from "../auth0/entitlements";
import type { SessionState } from "../auth0/refreshPlan";
import { useRefreshTimer } from "../auth0/useRefreshTimer";
import type { GameTab } from "../gamepage/GamePage";
import { LibrarySidebar } from "../library/LibrarySidebar";
import { nonEmptyText } from "../runtime/manifest";
import type { LauncherRuntime } from "../runtime/runtime";
import { PrintAndPlayTab } from "../print-and-play/PrintAndPlayTab";
import { SignInDialog } from "../signin/SignInDialog";
import { deriveShellState, extraTabKinds, mainAreaOf, type ShellState } from "./entitlementState";
import { gamePageFor } from "./gamePages";
import { LoadFailed, Notice, Spinner } from "./MainStates";
import { refreshAfterSignIn } from "./refreshAfterSignIn";
import { ShellFrame } from "./ShellFrame";
import {
  ACCESS_REQUIRED_TITLE,
  ACCOUNT,
  CONNECTING,
  installStatusLine,
  LOG_IN,
  LOG_IN_TO_VIEW,
  logInToAccess,
  NO_GAME_ACCESS,
  noAccessTo,
  PELLUCINE,
  PELLUCINE_ACCOUNT,
  SELECT_A_GAME,
  TAB_PRINT_AND_PLAY,
  UNAVAILABLE_TEXT,
  UNAVAILABLE_TITLE,
} from "./texts";
import { usePrintAccountData } from "./usePrintAccountData";
import { useSessionCheck } from "./useSessionCheck";

export interface EntitlementAwareShellProps {
  runtime: LauncherRuntime;
  subtitle?: string;
  className?: string;
  logo?: string;
}

const OVERVIEW_TAB = "overview";

export function EntitlementAwareShell({ runtime, subtitle, className, logo }: EntitlementAwareShellProps) {
  const { manifest, selectedGameId, selectedGame, addDebug, setSelectedGameId } = runtime;
  const [dialogOpen, setDialogOpen] = useState(false);
  const [signedIn, setSignedIn] = useState(false);
  const [sessions, setSessions] = useState<ReadonlyMap<string, Auth0SessionSummary>>(() => new Map());
  const [sessionStates, setSessionStates] = useState<ReadonlyMap<string, SessionState>>(() => new Map());
  const [refreshTick, setRefreshTick] = useState(0);
  const [retryTick, setRetryTick] = useState(0);
  const [currentTab, setCurrentTab] = useState(OVERVIEW_TAB);
  const raiseRefreshTick = useCallback(() => setRefreshTick((n) => n + 1), []);
  const raiseRetryTick = useCallback(() => setRetryTick((n) => n + 1), []);

  const s = deriveShellState({ manifest, selectedGameId, selectedGame, sessions, sessionStates, signedIn, nowMs: Date.now() });
  // A dialog that stops existing is closed, not hidden: the reload after a sign-in clears the
  // selection and restores it, and the dialog must not come back with it until onClose.
  if (dialogOpen && !s.dialogExists) setDialogOpen(false);

  useEffect(() => {
    if (s.moveSelectionTo !== undefined) setSelectedGameId(s.moveSelectionTo);
  }, [s.moveSelectionTo, setSelectedGameId]);

  useSessionCheck({
    addDebug,
    apiUri: s.apiUri,
    activeConfig: s.activeConfig,
    retryTick,
    refreshTick,
    sessionKey: s.sessionKey,
    productSelected: s.productSelected,
    signInApplies: s.signInApplies,
    requiredEntitlement: s.requiredEntitlement,
    selectedGameId,
    setSessions,
    setSessionStates,
    setSignedIn,
    setDialogOpen,
    raiseRetryTick,
  });
  useRefreshTimer(sessions, sessionStates, setSessionStates, raiseRefreshTick, addDebug);

  // Every game page the shell builds opens on its first tab: for another game, and for the same
  // game once a notice or the connecting state stood in its place. The shell follows in the same
  // render, so no tab's data load starts for a tab that is not shown.
  const main = mainAreaOf(runtime, s);
  const page = { shown: main.kind === "game-page" ? selectedGameId : null, apiUri: s.apiUri };
  const [tabPage, setTabPage] = useState(page);
  if (tabPage.shown !== page.shown || tabPage.apiUri !== page.apiUri) {
    setTabPage(page);
    setCurrentTab(OVERVIEW_TAB);
  }

  const printData = usePrintAccountData({
    printAndPlay: s.features.printAndPlay,
    apiUri: s.apiUri,
    gameId: selectedGameId,
    authorised: s.authorised,
    currentTab,
    addDebug,
  });

  const openDialog = () => setDialogOpen(true);
  const sessionKey = s.sessionKey;
  const onAuth0SessionChanged = (session: Auth0SessionSummary | null) => {
    if (sessionKey === null) return;
    setSessions((map) => {
      const next = new Map(map);
      if (session) next.set(sessionKey, session);
      else next.delete(sessionKey);
      return next;
    });
  };
  const onAuthed = async () => {
    if (s.activeConfig === null && !s.productSelected) setSignedIn(true);
    await refreshAfterSignIn(runtime);
  };

  const cardDataTab = (
    <AdminTab
      apiUri={s.apiUri}
      gameId={selectedGameId ?? ""}
      isAuthed
      onRequestLogin={openDialog}
      permissions={{ cardUpload: true }}
      usesExternalAuthorization
    />
  );

  // What both extra tabs are told of the selected game and its sign-in.
  const tabContext = {
    apiUri: s.apiUri,
    gameId: selectedGameId ?? "",
    isAuthed: s.authorised,
    onRequestLogin: openDialog,
  };
  const extraTabs: GameTab[] = extraTabKinds(selectedGameId, s).map((tab) =>
    tab.kind === "print-and-play"
      ? {
          label: TAB_PRINT_AND_PLAY,
          value: "print-and-play",
          content: (
            <PrintAndPlayTab
              {...tabContext}
              accountData={printData.accountData}
              dataLoading={printData.dataLoading}
              dataError={printData.dataError}
              onRefreshData={printData.refresh}
            />
          ),
        }
      : {
          label: tab.label,
          value: "admin",
          content: (
            <AdminTab
              {...tabContext}
              permissions={s.activeConfig !== null ? { cardUpload: s.activeFlags.cardUpload } : undefined}
              usesExternalAuthorization={s.activeConfig !== null}
            />
          ),
        },
  );

  const Page = gamePageFor(manifest, selectedGame);
  const account = (
    <button type="button" className="qm-btn-primary cyber-glitch shell-notice__action" onClick={openDialog}>
      {PELLUCINE_ACCOUNT}
    </button>
  );
  let content;
  switch (main.kind) {
    case "loading":
      content = <Spinner />;
      break;
    case "error":
      content = <LoadFailed error={runtime.error} withDetails={false} />;
      break;
    case "select":
      content = <div className="shell-status">{SELECT_A_GAME}</div>;
      break;
    case "unavailable":
      content = <Notice title={UNAVAILABLE_TITLE} text={UNAVAILABLE_TEXT} />;
      break;
    case "connecting":
      content = <Spinner text={CONNECTING} />;
      break;
    case "card-data":
      content = <div className="shell-page">{cardDataTab}</div>;
      break;
    case "view-notice":
      content = (
        <Notice title={PELLUCINE} text={main.sessionHeld ? NO_GAME_ACCESS : LOG_IN_TO_VIEW}>
          {account}
        </Notice>
      );
      break;
    case "access-notice":
      content = (
        <Notice title={ACCESS_REQUIRED_TITLE} text={main.sessionHeld ? noAccessTo(main.name) : logInToAccess(main.name)}>
          {account}
        </Notice>
      );
      break;
    case "game-page":
      content = selectedGame && (
        <div className="shell-page">
          <Page
            key={selectedGameId ?? ""}
            game={selectedGame}
            extraTabs={extraTabs}
            onTabChange={setCurrentTab}
            onGameInstalled={(id, valid) => addDebug(installStatusLine(id, valid))}
          />
        </div>
      );
      break;
  }

  const showLibrary = !runtime.loading && runtime.error === null && s.visible.length > 1;
  return (
    <ShellFrame
      kind="entitlement-aware"
      runtime={runtime}
      subtitle={subtitle}
      className={className ?? ""}
      headerImage={headerImageOf(logo, runtime, s)}
      accountLabel={s.accountButtonShown ? accountLabelOf(s) : null}
      onAccount={openDialog}
      backdropArt={s.selectedVisible ? nonEmptyText(selectedGame?.splashArt) : null}
      dialog={
        s.dialogExists &&
        selectedGameId !== null && (
          <SignInDialog
            isOpen={dialogOpen}
            gameId={s.sessionKey ?? selectedGameId}
            apiUri={s.apiUri}
            auth0Config={s.activeConfig}
            auth0Session={s.activeSession}
            requiredEntitlement={s.requiredEntitlement}
            onClose={() => setDialogOpen(false)}
            onAuthed={onAuthed}
            onAuth0SessionChanged={onAuth0SessionChanged}
          />
        )
      }
    >
      {showLibrary && (
        <LibrarySidebar
          games={s.visible}
          selectedGameId={s.selectedVisible ? selectedGameId : null}
          onSelect={setSelectedGameId}
          variant="entitlement-aware"
        />
      )}
      <main className="shell-main">{content}</main>
    </ShellFrame>
  );
}

function headerImageOf(logo: string | undefined, runtime: LauncherRuntime, s: ShellState): string | null {
  return (
    nonEmptyText(logo) ??
    nonEmptyText(runtime.manifest?.theme?.logo) ??
    nonEmptyText(runtime.manifest?.theme?.icon) ??
    (s.selectedVisible ? nonEmptyText(runtime.selectedGame?.pillImage) : null)
  );
}

function accountLabelOf(s: ShellState): string {
  if (s.activeConfig !== null) return nonEmptyText(s.activeSession?.name) ?? PELLUCINE;
  return s.authorised ? ACCOUNT : LOG_IN;
}
