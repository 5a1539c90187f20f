// One React root per test in the document, unmounted and removed after each test.
import { act, type ReactElement } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach } from "vitest";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root | null = null;
let host: HTMLElement | null = null;
afterEach(() => {
  act(() => root?.unmount());
  host?.remove();
  root = null;
  host = null;
});

/** Renders `element` into a fresh host in the document and answers the host. */
export function render(element: ReactElement): HTMLElement {
  host = document.createElement("div");
  document.body.append(host);
  root = createRoot(host);
  act(() => root!.render(element));
  return host;
}

/** Renders `element` into the current root again, as a parent's new props would. */
export const rerender = (element: ReactElement): void => act(() => root!.render(element));

/** Unmounts the current root ahead of the test's end. */
export const unmount = (): void => act(() => root?.unmount());
