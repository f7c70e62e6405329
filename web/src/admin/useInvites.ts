// Invite codes: generating a batch, copying it, and browsing what the server holds.
import { useEffect, useRef, useState } from "react";
import { errorText, invokeCommand } from "../runtime/bridge";
import type { CreateInvitesResult, InviteCode } from "./records";
import { COPIED_MS, DEFAULT_INVITES, inviteCount } from "./rules";
import { useBusy } from "./useBusy";

/** Which copy button reads "Copied": one code's, or Copy All's. */
export type CopiedMarker = { code: string } | "all" | null;

async function copied(text: string): Promise<boolean> {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    return false;
  }
}

export function useInvites(apiUri: string | null, gameId: string) {
  const [count, setCount] = useState(DEFAULT_INVITES);
  const [generating, runGenerate] = useBusy();
  const [codes, setCodes] = useState<string[]>([]);
  const [generateError, setGenerateError] = useState<string | null>(null);
  const [list, setList] = useState<InviteCode[]>([]);
  const [loading, runLoad] = useBusy();
  const [listError, setListError] = useState<string | null>(null);
  const [includeUsed, setIncludeUsed] = useState(false);
  const [marker, setMarker] = useState<CopiedMarker>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  useEffect(() => () => clearTimeout(timer.current), []);

  const generate = () =>
    runGenerate(async () => {
      if (!apiUri) return;
      setGenerateError(null);
      setCodes([]);
      try {
        const result = await invokeCommand<CreateInvitesResult>("admin_create_invites", { apiUri, gameId, count });
        setCodes(result.invites);
      } catch (failure) {
        setGenerateError(errorText(failure));
      }
    });

  const load = () =>
    runLoad(async () => {
      if (!apiUri) return;
      setListError(null);
      try {
        setList(await invokeCommand<InviteCode[]>("admin_list_invites", { apiUri, gameId, includeUsed }));
      } catch (failure) {
        setListError(errorText(failure));
      }
    });

  // A failed copy says nothing; only a copy that landed reads "Copied".
  const copy = async (text: string, next: CopiedMarker) => {
    if (!(await copied(text))) return;
    clearTimeout(timer.current);
    setMarker(next);
    timer.current = setTimeout(() => setMarker(null), COPIED_MS);
  };

  return {
    count,
    setTypedCount: (typed: string) => setCount(inviteCount(typed)),
    generating,
    codes,
    generateError,
    generate,
    copyAll: () => copy(codes.join("\n"), "all"),
    copyCode: (code: string) => copy(code, { code }),
    marker,
    list,
    loading,
    listError,
    includeUsed,
    setIncludeUsed,
    load,
    clearGenerated: () => setCodes([]),
    clearList: () => setList([]),
  };
}

export type InvitesModel = ReturnType<typeof useInvites>;
