// What both pages share: mounting into "root" under StrictMode, and the shared style sheet.
import { StrictMode, type ReactNode } from "react";
import { createRoot } from "react-dom/client";
import "./styles.css";

export function mountPage(page: ReactNode): void {
  const root = document.getElementById("root");
  if (root === null) throw new Error("The page has no root element.");
  createRoot(root).render(<StrictMode>{page}</StrictMode>);
}
