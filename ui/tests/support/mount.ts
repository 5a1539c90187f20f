// React elements mounted into the test document for component checks under happy-dom, each
// unmounted and removed after its test.
import { act, type ReactElement } from "react";
import { createRoot } from "react-dom/client";
import { afterEach } from "vitest";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const mounted: (() => void)[] = [];
afterEach(() => {
  for (const step of mounted.splice(0).reverse()) step();
});

/** Mounts `element`; `render` shows another element in its place. */
export function mount(element: ReactElement): { host: HTMLElement; render: (next: ReactElement) => void } {
  const host = document.createElement("div");
  document.body.append(host);
  const root = createRoot(host);
  const render = (next: ReactElement) => act(() => root.render(next));
  render(element);
  mounted.push(() => {
    act(() => root.unmount());
    host.remove();
  });
  return { host, render };
}
