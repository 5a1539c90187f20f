// The settings page: an empty frame until its categories are built.
import { mountPage } from "./shared/page.tsx";

function SettingsPage() {
  return <main className="frame" aria-label="Settings" />;
}

mountPage(<SettingsPage />);
