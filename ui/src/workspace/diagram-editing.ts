// What the workspace offers the diagram for editing instances and bundles: the session's senders,
// the bundle context and scope signals of the current analysis, the file names, and the behaviour
// model callbacks on the desktop.
import { useMemo } from "react";
import { bundleSignals, type ScopeSignals } from "../diagram/bundle-editor.ts";
import type { DiagramEditing } from "../diagram/DiagramEditors.tsx";
import { cancelBehaviorModel, runBehaviorModel } from "../simulation/behavior-model.ts";
import type { WorkspaceDocument } from "./documents.ts";
import type { WorkspaceSession } from "./session.ts";

export function useDiagramEditing(
  session: WorkspaceSession,
  shown: unknown,
  current: boolean,
  documents: readonly WorkspaceDocument[],
  desktop: boolean,
): DiagramEditing {
  const fileNames = useMemo(() => Object.fromEntries(documents.map((d) => [d.id, d.name])), [documents]);
  return useMemo(() => {
    // The bindings are parsed when the diagram first reads the signals of this snapshot (a bundle
    // editor opens), and only while analysis is current: not on every keystroke.
    let signals: readonly ScopeSignals[] | undefined;
    return {
      onInstanceEdit: (edit, revision) => session.instanceEdit(edit, revision),
      onBundleEdit: (edit, context) => session.bundleEdit(edit, context),
      onBundleConnect: (edit, context) => session.bundleEdit(edit, context),
      bundleContext: () => session.bundleContext(),
      get bundleSignals() {
        return (signals ??= current && shown ? bundleSignals(session.bindings()?.declarations ?? []) : []);
      },
      fileNames,
      onOpenDefinition: (location) => void session.openDefinition(location),
      ...(desktop
        ? {
            onRunModel: (request) => runBehaviorModel(request),
            onCancelModel: () => cancelBehaviorModel(),
            onEditModel: (definition, setting) => session.editBehaviorModel(definition, setting),
          }
        : {}),
    } satisfies DiagramEditing;
  }, [session, shown, current, fileNames, desktop]);
}
