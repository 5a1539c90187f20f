// A test page, never shipped: the settings page's grid preview for each display, one under another.
import { createRoot } from "react-dom/client";
import { GridView } from "../../src/diagram/grid-view.tsx";

const displays = ["dots", "lines", "both", "off"] as const;

createRoot(document.getElementById("root")!).render(
  <>
    {displays.map((display) => (
      <svg
        key={display}
        id={`grid-${display}`}
        role="img"
        aria-label="Grid preview"
        viewBox="0 0 320 104"
        width={320}
        height={104}
        style={{ display: "block", marginBottom: 8 }}
      >
        <GridView id={`settings-grid-sample-${display}`} grid={{ spacing: 8, display, visibility: 0.6 }} zoom={1} bounds={{ left: 0, top: 0, right: 320, bottom: 104 }} />
      </svg>
    ))}
  </>,
);
