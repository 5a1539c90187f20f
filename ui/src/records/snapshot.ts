// The engine's records as its JSON writes them (snake_case keys), limited to what the page reads.
import type { Contacts, PinMark, Shape } from "./presentation.ts";
import type { Language, SourceEdit } from "./requests.ts";

/** UTF-8 byte offsets into a document's current text. */
export interface Span {
  start: number;
  end: number;
}

export interface ProjectVersion {
  epoch: number;
  documents: Record<string, number>;
}

export interface SourceDelta {
  revision: number;
  pieces: number;
  bytes: number;
  inserted: number[];
  removed: number[];
}

export type TokenKind = "word" | "number" | "string" | "comment" | "space" | "operator" | "directive" | "error";

/** The engine's token; the source highlighter has its own token type. */
export interface EngineToken {
  id: number;
  kind: TokenKind;
  span: Span;
  text: string;
}

export interface Diagnostic {
  code: string;
  severity: "error" | "warning";
  message: string;
  span: Span;
}

export interface Assignment {
  target: string;
  value: string;
  guards: string[];
}

export interface Region {
  id: number;
  name: string;
  span: Span;
  complete: boolean;
  context: string;
  assignments: Assignment[];
  writes: string[];
  reads: string[];
}

export interface Port {
  name: string;
  direction: string;
  type_text: string;
  width: string | null;
  default: string | null;
}

export interface Parameter {
  name: string;
  default: string | null;
}

export interface Interface {
  complete: boolean;
  language: Language;
  name: string;
  ports: Port[];
  parameters: Parameter[];
}

export interface Module {
  id: number;
  name: string;
  kind: string;
  span: Span;
  complete: boolean;
  architecture?: { name: string; span?: Span };
  declarations: { name: string; kind: string }[];
  regions: Region[];
  interface: Interface;
}

export interface SyntaxGraph {
  modules: Module[];
  diagnostics: Diagnostic[];
}

/** A region as the shown snapshot holds it: without what only an RTL preview reads. */
export type RegionOutline = Omit<Region, "assignments" | "writes" | "reads" | "context">;
export type ModuleOutline = Omit<Module, "regions"> & { regions: RegionOutline[] };

/** The syntax graph as the shown snapshot holds it; the whole graph is parsed when a preview asks. */
export interface SyntaxOutline {
  modules: ModuleOutline[];
  diagnostics: Diagnostic[];
}

export interface Symbol {
  name: string;
  kind: string;
  span: Span;
  declaration: boolean;
}

export interface Correction {
  label: string;
  edits: SourceEdit[];
}

export interface Issue {
  code: string;
  severity: "error" | "warning";
  message: string;
  span: Span;
  corrections: Correction[];
  declare: string | null;
}

export interface Assistance {
  symbols: Symbol[];
  issues: Issue[];
}

/** The appearance record of one diagram object; the page reads a few of its fields so far. */
export interface Presentation {
  shape?: Shape | null;
  contacts?: Contacts | null;
  pin_marks?: Readonly<Record<string, PinMark>> | null;
  behavior_model?: { program: string; args: string[] } | null;
  annotation_layouts?: Record<string, unknown>;
  [field: string]: unknown;
}

export interface Definition {
  document: string;
  name: string;
  language: Language;
  span: Span;
  complete: boolean;
  ports: unknown[];
  parameters: unknown[];
  architectures: unknown[];
  spellings: Record<string, string>;
  bundles: Bundle[];
  symbol: Presentation | null;
  /**
   * "package" for a package (its constants, enumeration literals and types as parameters);
   * "interface" for a SystemVerilog interface (its header's parameters and ports).
   */
  kind?: "package" | "interface";
}

export interface Counter {
  region_id: number;
  module: string;
  span: Span;
  clock: string;
  reset: string;
  enable: string | null;
  output: string;
  width: string | null;
  delay: string | null;
}

export interface Operation {
  kind: string;
  output: string;
  operands: { signal: string; role: "data" | "select"; index: number; conversions: { type_name: string }[] }[];
}

export interface ParameterValue {
  name: string;
  type_text: string;
  default: string | null;
  value: string | null;
  overridden: boolean;
}

export interface Pin {
  actual_identifier: string | null;
  span: Span | null;
  name: string;
  direction: string;
  type_text: string;
  width: string | null;
  value: string | null;
  signals: string[];
  connected: boolean;
  valid: boolean;
}

export interface InstanceView {
  unit: string;
  architecture: { requested: { name: string; span: Span }; definition: Definition | null } | null;
  definition: Definition | null;
  parameters: ParameterValue[];
  pins: Pin[];
  issues: string[];
  parameters_editable: boolean;
  connections_editable: boolean;
}

export type NodeKind =
  | "region" | "block" | "instance" | "expression"
  | "input" | "in" | "inout" | "linkage" | "output" | "out" | "buffer"
  | "signal" | "bundle" | "state" | "interrupt";

export interface ViewNode {
  id: string;
  kind: NodeKind;
  label: string;
  display_name: string;
  name_source?: "user" | "ai" | "hdl";
  span: Span;
  metadata_id: string | null;
  instance: InstanceView | null;
  operation: Operation | null;
  presentation: Presentation | null;
}

export interface Edge {
  id: string;
  from: string;
  to: string;
  label: string;
  display_label: string;
  from_port: string | null;
  to_port: string | null;
  span: Span;
  edit_span: Span | null;
  valid: boolean;
  presentation: Presentation | null;
}

export interface FsmControl {
  kind: "clock" | "reset" | "enable" | "entry" | "recovery";
  target: string | null;
  edge: "rising" | "falling" | null;
  label: string;
  display_label?: string;
  span: Span;
  recovery?: { selector: string; excluded_choices: string[]; case_kind: string; fallback: string; span: Span };
}

export type FsmActionOwner =
  | { kind: "state" }
  | { kind: "conditional" }
  | { kind: "transition"; edges: string[] }
  | { kind: "control"; index: number }
  | { kind: "common" }
  | { kind: "fallback" };

/** One assignment the machine makes; keys the engine leaves out are absent, never null. */
export interface FsmAction {
  state: string | null;
  owner?: FsmActionOwner;
  decode?: { basis: "current" | "next"; selector: string };
  guards: string[];
  display_guards?: string[];
  text?: string;
  target: string;
  operator: string;
  value: string;
  execution?: string;
  span: Span;
}

export interface FsmContext {
  metadata_id?: string;
  presentation?: Presentation;
  state: string;
  next_state: string;
  processes: { id: number; name: string; role: string; span: Span }[];
  controls: FsmControl[];
  actions: FsmAction[];
  parent?: { machine: string; state: string };
}

export interface BlockContext {
  id: string;
  parent: string | null;
  scope: Span;
  body: Span;
  machines: string[];
}

export interface Member {
  member_id: string;
  name: string;
  signal: string;
}

export interface Bundle {
  id: string;
  name: string;
  members: Member[];
  member_signals: Record<string, string>;
  source: { document: string; span: Span };
  complete: boolean;
  issues: string[];
  views?: Record<string, Presentation>;
}

export interface Graphic {
  id: string;
  kind: "structure" | "fsm";
  title: string;
  span: Span;
  complete: boolean;
  nodes: ViewNode[];
  edges: Edge[];
  spellings?: Record<string, string>;
  bundles?: Bundle[];
  fsm?: FsmContext;
  block?: BlockContext;
}

export interface BindingDeclaration {
  kind: string;
  name: string;
  key: string;
  width: string | null;
  module_span: Span;
}

export interface Bindings {
  declarations: BindingDeclaration[];
  [field: string]: unknown;
}

export interface PresentationMarker {
  id: string;
  label: string;
  kind: string;
  span: Span;
  display_span: Span;
  begin: boolean;
}

/** A document's derived state; each field is complete from the stage noted on. */
export interface Snapshot {
  revision: number;
  stage: 0 | 1 | 2 | 3 | 4;
  language: Language;
  /** From stage 1. */
  tokens: EngineToken[];
  /** From stage 2. */
  syntax: SyntaxGraph;
  /** From stage 3. */
  assistance: Assistance;
  library: Definition[];
  /** From stage 4. */
  views: Graphic[];
  counters: Counter[];
  presentation_markers: PresentationMarker[];
  bindings: Bindings;
}

/** The snapshot as the page shows it: its syntax graph in outline. */
export type ShownFields = Partial<Omit<Snapshot, "syntax">> & { syntax?: SyntaxOutline } & Pick<Snapshot, "revision" | "stage" | "language">;

/** The snapshot fields the page reads, in the order the worker posts them. */
export type SnapshotField =
  | "tokens" | "syntax" | "assistance" | "library" | "views" | "presentation_markers" | "counters" | "bindings";
