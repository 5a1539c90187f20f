// What the workspace offers the diagram for editing instances and bundles: the session's senders,
// the bundle context and scope signals of the current analysis, the file names, and the behaviour
// model callbacks on the desktop.
import { useMemo } from "react";
import { bundleSignals } from "../diagram/bundle-editor.ts";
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
  // The bindings are parsed once per shown snapshot, and only while analysis is current.
  const signals = useMemo(() => (current && shown ? bundleSignals(session.bindings()?.declarations ?? []) : []), [session, shown, current]);
  const fileNames = useMemo(() => Object.fromEntries(documents.map((d) => [d.id, d.name])), [documents]);
  return useMemo(
    () => ({
      onInstanceEdit: (edit, revision) => session.instanceEdit(edit, revision),
      onBundleEdit: (edit, context) => session.bundleEdit(edit, context),
      onBundleConnect: (edit, context) => session.bundleEdit(edit, context),
      bundleContext: () => session.bundleContext(),
      bundleSignals: signals,
      fileNames,
      onOpenDefinition: (location) => void session.openDefinition(location),
      ...(desktop
        ? {
            onRunModel: (request) => runBehaviorModel(request),
            onCancelModel: () => cancelBehaviorModel(),
            onEditModel: (definition, setting) => session.editBehaviorModel(definition, setting),
          }
        : {}),
    }),
    [session, signals, fileNames, desktop],
  );
}
