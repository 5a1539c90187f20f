// A test page, never shipped: the page's own diagram canvas drawing one structure view, with the
// page's style sheet. The view arrives through `showView`.
import { createRoot } from "react-dom/client";
import { DiagramCanvas } from "../../src/diagram/DiagramCanvas.tsx";
import type { Graphic } from "../../src/records/snapshot.ts";
import "../../src/main.css";

const root = createRoot(document.getElementById("root")!);
(globalThis as unknown as { showView(view: Graphic): void }).showView = (view) => {
  root.render(<DiagramCanvas graphic={view} />);
};
