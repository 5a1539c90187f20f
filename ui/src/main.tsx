// The main page: the workspace application.
import { mountPage } from "./shared/page.tsx";
import { WorkspaceApp } from "./workspace/WorkspaceApp.tsx";
import "./main.css";

mountPage(<WorkspaceApp />);
