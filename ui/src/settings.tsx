// The settings page: its frame, which the settings issue fills.
import { mountPage } from "./shared/page.tsx";

function SettingsPage() {
  return <main className="frame" aria-label="Settings" />;
}

mountPage(<SettingsPage />);
