// Card data: the CSV upload of the Admin Panel and the Card Data refresh share one busy flag,
// one result and one error.
import { useState } from "react";
import { errorText, invokeCommand } from "../runtime/bridge";
import type { CardDataUploadResult } from "./records";
import { refreshErrorText } from "./rules";
import { useBusy } from "./useBusy";

export function useCardData(apiUri: string | null, gameId: string) {
  const [busy, run] = useBusy();
  const [filePath, setFilePath] = useState<string | null>(null);
  const [partialUpdate, setPartialUpdate] = useState(false);
  const [result, setResult] = useState<CardDataUploadResult | null>(null);
  const [error, setError] = useState<string | null>(null);

  const chooseFile = async () => {
    try {
      const { chooseCsvFile } = await import("./fileDialog");
      const path = await chooseCsvFile();
      if (path === null) return;
      setFilePath(path);
      setResult(null);
      setError(null);
    } catch (failure) {
      setError(errorText(failure));
    }
  };

  const upload = () =>
    run(async () => {
      if (!apiUri || filePath === null) return;
      setResult(null);
      setError(null);
      try {
        setResult(await invokeCommand<CardDataUploadResult>("admin_upload_card_data", { apiUri, filePath, partialUpdate }));
      } catch (failure) {
        setError(errorText(failure));
      }
    });

  const refresh = () =>
    run(async () => {
      if (!apiUri) return;
      setResult(null);
      setError(null);
      try {
        setResult(await invokeCommand<CardDataUploadResult>("admin_reingest_quillmere_card_data", { apiUri, authGameId: gameId }));
      } catch (failure) {
        setError(refreshErrorText(errorText(failure)));
      }
    });

  return {
    busy,
    filePath,
    partialUpdate,
    setPartialUpdate,
    result,
    error,
    chooseFile,
    upload,
    refresh,
    clearResult: () => setResult(null),
  };
}

export type CardDataModel = ReturnType<typeof useCardData>;
