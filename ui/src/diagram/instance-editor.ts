// The instance editor's rules: when what it shows no longer holds, what its value rows allow, and
// the "instance" edits it hands to the host (which sends them and applies the engine's edits).
import type { Definition, InstanceView, Span, ViewNode } from "../records/snapshot.ts";

export const STALE_INSTANCE = "Source changed. Close and select the instance again.";
export const EDIT_NOT_APPLIED = "The change was not applied. Check the expression and try again.";
export const PARAMETERS_LOCKED = "Parameter editing is unavailable for shared or unresolved associations. Edit the HDL declaration.";

/** The unit, and the requested architecture in parentheses when there is one. */
export function instanceTitle(instance: Pick<InstanceView, "unit" | "architecture">): string {
  const arch = instance.architecture?.requested.name;
  return arch ? `${instance.unit} (${arch})` : instance.unit;
}

/** What the editor compares against while it is open. */
export interface InstanceOpening {
  readonly revision: number | null;
  readonly definition: string;
  readonly architecture: string;
}

const textOf = (value: unknown) => JSON.stringify(value ?? null);

export function instanceOpening(node: Pick<ViewNode, "instance">, revision: number | null): InstanceOpening {
  return { revision, definition: textOf(node.instance?.definition), architecture: textOf(node.instance?.architecture) };
}

/** Stale when the host says so, the revision moved, or the definition or architecture record changed. */
export function instanceStale(opening: InstanceOpening, hostStale: boolean, revision: number | null, node: Pick<ViewNode, "instance">): boolean {
  return (
    hostStale ||
    revision !== opening.revision ||
    textOf(node.instance?.definition) !== opening.definition ||
    textOf(node.instance?.architecture) !== opening.architecture
  );
}

/** A value row's submit button: its text, tooltip, accessible label and whether it may be pressed. */
export function valueRowButton(row: { name: string; value: string; text: string; required?: boolean; defaulted?: boolean }) {
  const defaulted = row.defaulted === true;
  const blank = row.required === true && row.text.trim() === "";
  return {
    text: defaulted ? "Override" : "✓",
    title: defaulted ? `Set an explicit value for ${row.name}` : `Apply ${row.name}`,
    label: `${defaulted ? "Override" : "Apply"} ${row.name}`,
    disabled: (!defaulted && row.text === row.value) || blank,
  };
}

/** Whether submitting a row's text calls its apply action. */
export const valueRowApplies = (text: string, required = false) => !(required && text.trim() === "");

export interface InstanceEdit {
  readonly action: "parameter" | "connect";
  readonly span: Span;
  readonly name: string;
  readonly value: string | null;
  readonly expected_definition?: Definition;
}

const expected = (node: Pick<ViewNode, "instance">) =>
  node.instance?.definition ? { expected_definition: node.instance.definition } : {};

/** A parameter's value, or null to return it to its default. */
export const parameterEdit = (node: Pick<ViewNode, "span" | "instance">, name: string, value: string | null): InstanceEdit => ({
  action: "parameter", span: node.span, name, value, ...expected(node),
});

/** A port's connection; "" leaves the port open. */
export const connectEdit = (node: Pick<ViewNode, "span" | "instance">, name: string, value: string): InstanceEdit => ({
  action: "connect", span: node.span, name, value, ...expected(node),
});

/** How a name of the definition reads: VHDL names are keys, shown as the source spells them. */
export const spelled = (definition: Definition | null | undefined, name: string) => definition?.spellings?.[name] ?? name;

/** The badge's accessible name. */
export const badgeLabel = (node: Pick<ViewNode, "label">) => `Edit parameters and connections of ${node.label}`;
