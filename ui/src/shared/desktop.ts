// The page's one door to the desktop shell: nothing else of the page touches the shell's global.

/** What the shell's document-start script installs on the page's global object. */
interface ShellBridge {
  readonly desktop: boolean;
  invoke(cmd: string, args: object): Promise<unknown>;
  listen(event: string, handler: (event: DesktopEvent) => void): Promise<() => void>;
}

/** An event from the desktop: its name and the payload it carries. */
export interface DesktopEvent<T = unknown> {
  readonly event: string;
  readonly payload: T;
}

function findShell(): ShellBridge | null {
  const shell = (globalThis as { __HDL_VORLEN__?: Partial<ShellBridge> }).__HDL_VORLEN__;
  if (shell === undefined || shell === null || shell.desktop !== true) return null;
  if (typeof shell.invoke !== "function" || typeof shell.listen !== "function") return null;
  return shell as ShellBridge;
}

// Read once: the shell installs its global before any of our scripts run.
const shell = findShell();

/** Whether the page runs inside the desktop program. */
export const isDesktop: boolean = shell !== null;

const NOT_DESKTOP = "This needs the desktop program.";

/** Calls a desktop command; rejects with the desktop's sentence unchanged. */
export function invokeDesktop<T = unknown>(command: string, args: object = {}): Promise<T> {
  if (shell === null) return Promise.reject(NOT_DESKTOP);
  try {
    return shell.invoke(command, args) as Promise<T>;
  } catch (error) {
    return Promise.reject(error);
  }
}

/** Subscribes to a desktop event; resolves to the function that ends the subscription. */
export function listenDesktop<T = unknown>(
  event: string,
  handler: (event: DesktopEvent<T>) => void,
): Promise<() => void> {
  if (shell === null) return Promise.reject(NOT_DESKTOP);
  try {
    return shell.listen(event, handler as (event: DesktopEvent) => void);
  } catch (error) {
    return Promise.reject(error);
  }
}

/** The file opened through the desktop, as the desktop describes it. */
export interface OpenedFileRecord {
  readonly id: string;
  readonly name: string;
  readonly text: string;
}

/** A file opened through the desktop, shaped like the browser's file handle so one save path serves both. */
export class DesktopFileHandle {
  readonly kind = "file";
  readonly name: string;
  readonly #id: string;
  readonly #text: string;

  constructor(record: OpenedFileRecord) {
    this.name = record.name;
    this.#id = record.id;
    this.#text = record.text;
  }

  /** The text as it was opened, never what was saved since. */
  async getFile(): Promise<File> {
    return new File([this.#text], this.name, { type: "text/plain" });
  }

  async createWritable(): Promise<{ write(text: string): Promise<void>; close(): Promise<void> }> {
    const id = this.#id;
    return {
      write: async (text: string) => {
        await invokeDesktop("save_hdl", { id, text });
      },
      close: async () => {},
    };
  }
}

export const SETTINGS_POPUP_NAME = "hdl-vorlen-settings";
export const SETTINGS_POPUP_FEATURES = "popup=yes,width=960,height=640,resizable=yes";
export const POPUP_REFUSED = "Allow pop-up windows to open Settings.";

// The browser preview's Settings pop-up opened by this page, so a second request focuses it.
let settingsPopup: Window | null = null;

/** Shows the Settings window (the desktop's, or the browser preview's pop-up). */
export async function openSettings(): Promise<void> {
  if (shell !== null) {
    await invokeDesktop("open_settings_window");
    return;
  }
  if (settingsPopup !== null && !settingsPopup.closed) {
    settingsPopup.focus();
    return;
  }
  const popup = window.open("/settings.html", SETTINGS_POPUP_NAME, SETTINGS_POPUP_FEATURES);
  if (popup === null) throw POPUP_REFUSED;
  settingsPopup = popup;
  popup.focus();
}

/** Leaves the Settings window: closes it, or in the browser preview returns to its opener or to "/". */
export async function closeSettings(): Promise<void> {
  if (shell !== null) {
    await invokeDesktop("close_settings_window");
    return;
  }
  const opener = window.opener as Window | null;
  if (opener !== null && !opener.closed) {
    opener.focus();
    window.close();
    return;
  }
  window.location.assign("/");
}
