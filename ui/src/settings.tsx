// The settings page's entry.
import { mountPage } from "./shared/page.tsx";
import { SettingsPage } from "./shared/settings/SettingsPage.tsx";

mountPage(<SettingsPage />);
