// The print-and-play account data of the entitlement-aware shell, loaded over the game server's
// data session when the tab is shown.
import { useAccountDataLoad, type AccountDataInputs, type AccountDataState } from "../messaging/useAccountDataLoad";

export type PrintAccountDataInputs = AccountDataInputs;
export type PrintAccountDataState = AccountDataState;

export function usePrintAccountData(inputs: PrintAccountDataInputs): PrintAccountDataState {
  return useAccountDataLoad(inputs);
}
