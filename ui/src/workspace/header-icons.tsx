// The header buttons' icons: beside the label in a wide window, alone (32 by 32) in a narrow one, where
// the label stays the button's accessible name and its title.
import type { ReactElement } from "react";

const PATHS = {
  open: "M1.5 4.5h4.5l1.5 1.5h7v7.5h-13z M1.5 4.5v-2h4l1 1",
  new: "M3.5 1.5h6l3 3v10h-9z M9.5 1.5v3h3 M8 7v5 M5.5 9.5h5",
  import: "M8 1.5v8 M4.5 6.5 8 10l3.5-3.5 M2 11v3h12v-3",
  ai: "M8 1.5l1.6 4.1 4.4.4-3.4 2.9 1 4.3L8 10.9l-3.6 2.3 1-4.3L2 6l4.4-.4z",
  settings: "M8 5.5a2.5 2.5 0 1 0 0 5 2.5 2.5 0 1 0 0-5 M8 1.5v2 M8 12.5v2 M1.5 8h2 M12.5 8h2 M3.4 3.4l1.4 1.4 M11.2 11.2l1.4 1.4 M3.4 12.6l1.4-1.4 M11.2 4.8l1.4-1.4",
  about: "M8 1.5a6.5 6.5 0 1 0 0 13 6.5 6.5 0 1 0 0-13 M8 7v4.5 M8 4.5v.5",
} as const;

export type HeaderIcon = keyof typeof PATHS;

/** A header button's content: its icon and its text label. */
export function HeaderLabel({ icon, children }: { icon: HeaderIcon; children: string }): ReactElement {
  return (
    <>
      <svg className="header-icon" viewBox="0 0 16 16" width="16" height="16" aria-hidden="true">
        <path d={PATHS[icon]} fill="none" stroke="currentColor" strokeWidth="1.4" strokeLinecap="round" strokeLinejoin="round" />
      </svg>
      <span className="header-label">{children}</span>
    </>
  );
}
