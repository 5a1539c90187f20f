// The workspace's one region namer: kept for the workspace's lifetime and given a job whenever the
// document, revision, language, endpoint, the preference or the snapshot change.
import { useEffect, useRef } from "react";
import type { Language } from "../records/requests.ts";
import { noTokens } from "../engine/token-table.ts";
import type { ShownFields } from "../records/snapshot.ts";
import { agentAsker, namingCandidates, RegionNamer, type AgentPlatform } from "./region-naming.ts";
import type { Engines } from "./engines.ts";
import type { WorkspaceSession } from "./session.ts";

export interface NamerInputs {
  readonly session: WorkspaceSession;
  readonly engines: Engines | null;
  readonly platform: AgentPlatform;
  readonly enabled: boolean;
  readonly endpoint: string;
  readonly document: string | null;
  readonly language: Language | undefined;
  readonly revision: number | null;
  /** Analysis is current. */
  readonly current: boolean;
  readonly snapshot: ShownFields | null;
}

export function useRegionNamer({ session, engines, platform, enabled, endpoint, document, language, revision, current, snapshot }: NamerInputs): void {
  const namer = useRef<RegionNamer | null>(null);
  useEffect(() => {
    const made = new RegionNamer(agentAsker(platform));
    namer.current = made;
    return () => {
      made.dispose();
      if (namer.current === made) namer.current = null;
    };
  }, [platform]);
  useEffect(() => {
    const trimmed = endpoint.trim();
    const due =
      enabled && current && trimmed !== "" && engines !== null && document !== null && language !== undefined && revision !== null &&
      snapshot !== null && snapshot.stage === 4 && snapshot.revision === revision;
    if (!due) return namer.current?.update(null);
    namer.current?.update({
      document,
      revision,
      language,
      endpoint: trimmed,
      candidates: () => namingCandidates(snapshot, engines.intake.tokens() ?? noTokens),
      apply: (edits) => {
        const outcome = session.regionEdit(edits, revision, { document });
        return outcome === "applied" || outcome === "stale" ? outcome : "refused";
      },
    });
  }, [session, engines, enabled, endpoint, document, language, revision, current, snapshot]);
}
