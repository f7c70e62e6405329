// The launcher version and self-update state in the header. (Being built: this stub fixes the props.)
export interface UpdaterWidgetProps {
  addDebug: (line: string) => void;
  themeClassName: string;
}

export function UpdaterWidget(_props: UpdaterWidgetProps) {
  return null;
}
