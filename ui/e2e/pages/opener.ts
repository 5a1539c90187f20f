// A test page, never shipped: opens Settings through the bridge and counts what the browser was asked.
import { openSettings } from "../../src/shared/desktop.ts";

const seen = { opened: 0, focused: 0 };
(window as unknown as { settingsOpener: typeof seen }).settingsOpener = seen;

const open = window.open.bind(window);
window.open = (...args: Parameters<typeof window.open>) => {
  const popup = open(...args);
  seen.opened += 1;
  if (popup !== null) {
    const focus = popup.focus.bind(popup);
    popup.focus = () => {
      seen.focused += 1;
      focus();
    };
  }
  return popup;
};

document.getElementById("open")?.addEventListener("click", () => {
  openSettings().then(
    () => {},
    (error: unknown) => {
      (document.getElementById("message") as HTMLElement).textContent = String(error);
    },
  );
});
