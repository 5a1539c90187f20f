// The settings page: a frame in the user's theme until its categories are built.
import { useAppliedTheme } from "./shared/applied-theme.ts";
import { mountPage } from "./shared/page.tsx";
import { usePreferences } from "./shared/preferences.ts";

function SettingsPage() {
  useAppliedTheme(usePreferences());
  return <main className="frame" aria-label="Settings" />;
}

mountPage(<SettingsPage />);
