// The main page's workspace: its engines start first, and it waits on them.
import { useEffect, useState, useSyncExternalStore } from "react";
import { useAppliedTheme } from "../shared/applied-theme.ts";
import { usePreferences } from "../shared/preferences.ts";
import { startEngines, type Engines } from "./engines.ts";

type Opening = { phase: "starting" } | { phase: "open"; engines: Engines } | { phase: "failed"; error: string };

export function WaitingPanel({ failed }: { failed: boolean }) {
  return (
    <section className="waiting-panel" role="status">
      {failed ? (
        <h1>Workspace could not open</h1>
      ) : (
        <>
          <h1>Opening workspace…</h1>
          <p>Restoring your documents.</p>
        </>
      )}
    </section>
  );
}

export function ErrorBanner({ text }: { text: string | null }) {
  return text === null ? null : (
    <p className="error-banner" role="alert">
      {text}
    </p>
  );
}

function OpenWorkspace({ engines, themeError }: { engines: Engines; themeError: string | null }) {
  const intake = useSyncExternalStore(engines.intake.subscribe, engines.intake.get);
  return (
    <>
      <ErrorBanner text={intake.error ?? themeError} />
      <WaitingPanel failed={false} />
    </>
  );
}

export function Workspace({ start = startEngines }: { start?: () => Promise<Engines> }) {
  const themeError = useAppliedTheme(usePreferences()) || null;
  const [opening, setOpening] = useState<Opening>({ phase: "starting" });
  useEffect(() => {
    let mounted = true;
    let started: Engines | null = null;
    start().then(
      (engines) => {
        if (!mounted) return engines.dispose();
        started = engines;
        setOpening({ phase: "open", engines });
      },
      (error: unknown) => mounted && setOpening({ phase: "failed", error: String(error) }),
    );
    return () => {
      mounted = false;
      started?.dispose();
    };
  }, [start]);
  return (
    <div className="workspace">
      {opening.phase === "open" ? (
        <OpenWorkspace engines={opening.engines} themeError={themeError} />
      ) : (
        <>
          <ErrorBanner text={opening.phase === "failed" ? opening.error : themeError} />
          <WaitingPanel failed={opening.phase === "failed"} />
        </>
      )}
    </div>
  );
}
