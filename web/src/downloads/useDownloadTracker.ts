import { useEffect, useRef, useState, useSyncExternalStore } from "react";
import { DownloadTracker, startListening, type DownloadTrackerOptions } from "./DownloadTracker";

/** One tracker for the lifetime of the calling component, listening while it is mounted. */
export function useDownloadTracker(options: DownloadTrackerOptions = {}, now?: () => number) {
  const latest = useRef(options);
  latest.current = options;
  const [tracker] = useState(
    () =>
      new DownloadTracker(
        {
          onDownloadComplete: (...a) => latest.current.onDownloadComplete?.(...a),
          onDownloadCancelled: (...a) => latest.current.onDownloadCancelled?.(...a),
          onDownloadError: (...a) => latest.current.onDownloadError?.(...a),
        },
        now,
      ),
  );
  useEffect(() => startListening(tracker), [tracker]);
  const downloads = useSyncExternalStore(tracker.subscribe, () => tracker.downloads);
  return { tracker, downloads, cancelDownload: tracker.cancelDownload, dismissDownload: tracker.dismissDownload };
}
