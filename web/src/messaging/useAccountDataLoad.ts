// The shell's load of the print-and-play account data. A generation counter makes every load
// that was overtaken (a new load, another game, a sign-out) drop its outcome.
import { useCallback, useEffect, useRef, useState } from "react";
import { invokeCommand } from "../runtime/bridge";
import { loadPrintAndPlayAccountData, type PrintAccountData } from "./session";
import { loadFailedLine, TOKEN_NOT_AVAILABLE } from "./texts";

export const PRINT_AND_PLAY_TAB = "print-and-play";

export interface AccountDataInputs {
  printAndPlay: boolean;
  apiUri: string | null;
  gameId: string | null;
  authorised: boolean;
  currentTab: string;
  addDebug: (line: string) => void;
}

export interface AccountDataState {
  accountData: PrintAccountData | null;
  dataLoading: boolean;
  dataError: string | null;
  refresh: () => void;
}

const isAbort = (error: unknown) => error instanceof Error && error.name === "AbortError";
const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error));

export function useAccountDataLoad(inputs: AccountDataInputs, load = loadPrintAndPlayAccountData): AccountDataState {
  const { printAndPlay, apiUri, gameId, authorised, currentTab } = inputs;
  const [accountData, setAccountData] = useState<PrintAccountData | null>(null);
  const [dataLoading, setDataLoading] = useState(false);
  const [dataError, setDataError] = useState<string | null>(null);
  const [attempted, setAttempted] = useState(false);
  const generation = useRef(0);
  const running = useRef<AbortController | null>(null);
  const latest = useRef(inputs);
  latest.current = inputs;

  const abort = useCallback(() => {
    running.current?.abort();
    running.current = null;
  }, []);

  const start = useCallback(async () => {
    const { printAndPlay, apiUri, gameId, authorised, addDebug } = latest.current;
    if (!printAndPlay || !apiUri || !gameId || !authorised) return;
    const mine = ++generation.current;
    const current = () => generation.current === mine;
    abort();
    const controller = new AbortController();
    running.current = controller;
    setAttempted(true);
    setDataLoading(true);
    setDataError(null);
    try {
      const token = await invokeCommand<unknown>("auth_get_token", { gameId });
      if (typeof token !== "string" || token.trim() === "") throw new Error(TOKEN_NOT_AVAILABLE);
      const data = await load({ apiBaseUrl: apiUri, token, signal: controller.signal });
      if (current()) setAccountData({ ...data, decks: [...data.decks].sort((a, b) => a.name.localeCompare(b.name)) });
    } catch (error) {
      if (!current()) return;
      if (isAbort(error)) {
        // A cancelled load may start again when the tab is shown next.
        setAttempted(false);
      } else {
        setDataError(messageOf(error));
        addDebug(loadFailedLine(messageOf(error)));
      }
    } finally {
      if (current()) setDataLoading(false);
      if (running.current === controller) running.current = null;
    }
  }, [abort, load]);

  const reset = useCallback(() => {
    generation.current += 1;
    abort();
    setAccountData(null);
    setDataLoading(false);
    setDataError(null);
    setAttempted(false);
  }, [abort]);

  // Another game or API address starts from nothing (the shell returns to the first tab).
  useEffect(() => reset(), [apiUri, gameId, reset]);
  useEffect(() => {
    if (!authorised) reset();
  }, [authorised, reset]);
  useEffect(() => {
    if (currentTab !== PRINT_AND_PLAY_TAB) abort();
  }, [currentTab, abort]);
  useEffect(() => abort, [abort]);

  useEffect(() => {
    if (currentTab === PRINT_AND_PLAY_TAB && authorised && accountData === null && !dataLoading && !attempted) void start();
  }, [currentTab, authorised, accountData, dataLoading, attempted, printAndPlay, apiUri, gameId, start]);

  const refresh = useCallback(() => void start(), [start]);
  return { accountData, dataLoading, dataError, refresh };
}
