// Print-and-play sheets of the player's decks. (Being built: this stub fixes the props the shell passes.)
export interface PrintAndPlayTabProps {
  apiUri: string | null;
  gameId: string;
  isAuthed: boolean;
  onRequestLogin: () => void;
  accountData: unknown;
  dataLoading: boolean;
  dataError: string | null;
  onRefreshData: () => void;
}

export function PrintAndPlayTab(_props: PrintAndPlayTabProps) {
  return null;
}
