// Snapshots of designs taken through the real engine, and source edits applied as the page
// applies them (UTF-8 byte spans of the current text).
import type { EngineClient } from "../../src/engine/client.ts";
import type { Language, SourceEdit } from "../../src/records/requests.ts";
import type { Graphic, Snapshot } from "../../src/records/snapshot.ts";

/** Opens a document (or replaces its text) and derives it to stage 4. */
export function derived(client: EngineClient, document: string, language: Language, text: string): Snapshot {
  client.request({ op: "project", sources: [{ document, language, text }] });
  const { revision } = client.request<{ revision: number }>({ op: "source", document });
  let snapshot: Snapshot | undefined;
  for (let stage = 1; stage <= 4; stage++) snapshot = client.request<Snapshot>({ op: "derive", document, revision });
  return snapshot!;
}

/** The text with the engine's edits applied. */
export function applied(text: string, edits: readonly SourceEdit[]): string {
  let bytes = Buffer.from(text, "utf8");
  for (const e of [...edits].sort((a, b) => b.span.start - a.span.start)) {
    bytes = Buffer.concat([bytes.subarray(0, e.span.start), Buffer.from(e.text, "utf8"), bytes.subarray(e.span.end)]);
  }
  return bytes.toString("utf8");
}

export const structureViews = (snapshot: Snapshot): Graphic[] => snapshot.views.filter((v) => v.kind === "structure");

/** The structure view with the most nodes. */
export const largestStructure = (snapshot: Snapshot): Graphic =>
  structureViews(snapshot).sort((a, b) => b.nodes.length - a.nodes.length)[0]!;

/** The text with a bundle put into the first structure view's scope, and its stage-4 snapshot. */
export function withBundle(
  client: EngineClient,
  document: string,
  text: string,
  bundle: { id: string; name: string; members: { name: string; signal: string }[] },
): { source: string; snapshot: Snapshot } {
  const first = derived(client, document, "sv", text);
  const scope = structureViews(first)[0]!;
  const put = client.request<{ edits: SourceEdit[] }>({
    op: "bundle", document, revision: first.revision, bundle_source: text,
    bundle: { action: "put", scope: scope.span, scope_id: `${document.replace(/\W/g, "_")}_scope`, bundle },
  });
  const source = applied(text, put.edits);
  return { source, snapshot: derived(client, document, "sv", source) };
}
