// The main page: the workspace application.
import { mountPage } from "./shared/page.tsx";
import { Workspace } from "./workspace/Workspace.tsx";
import "./main.css";

mountPage(<Workspace />);
