// The canvas tells the viewport around it whether one of its editors is open: the toolbar's pop-up
// closes and following the source waits meanwhile.
import { createContext, useContext, useEffect } from "react";

export const EditorOpenReport = createContext<((open: boolean) => void) | null>(null);

export function useReportEditorOpen(open: boolean): void {
  const report = useContext(EditorOpenReport);
  useEffect(() => {
    if (report === null) return;
    report(open);
    return () => report(false);
  }, [report, open]);
}
