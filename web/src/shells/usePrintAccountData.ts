// The print-and-play account data of the entitlement-aware shell. Nothing is loaded yet: the
// tab receives the empty values until the data session lands here.
export interface PrintAccountDataInputs {
  printAndPlay: boolean;
  apiUri: string | null;
  gameId: string | null;
  authorised: boolean;
  currentTab: string;
  addDebug: (line: string) => void;
}

export interface PrintAccountDataState {
  accountData: unknown;
  dataLoading: boolean;
  dataError: string | null;
  refresh: () => void;
}

const idle: PrintAccountDataState = { accountData: null, dataLoading: false, dataError: null, refresh: () => {} };

export function usePrintAccountData(_inputs: PrintAccountDataInputs): PrintAccountDataState {
  return idle;
}
