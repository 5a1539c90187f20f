// Engines for tests: the real module from the WebAssembly build, and scripted stand-ins.
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import type { EngineExports } from "../../src/engine/client.ts";

export const wasmPath = resolve(
  process.env.HDL_ENGINE_WASM ?? resolve(import.meta.dirname, "../../../build-wasm/engine/hdl_engine.wasm"),
);

export function wasmBytes(): Uint8Array<ArrayBuffer> {
  return new Uint8Array(readFileSync(wasmPath));
}

export function realExports(): EngineExports {
  return new WebAssembly.Instance(new WebAssembly.Module(wasmBytes()), {}).exports as unknown as EngineExports;
}

/** A fetch that answers "/engine.wasm" with the real module. */
export const fetchEngine = async (url: string) =>
  url === "/engine.wasm" ? new Response(wasmBytes()) : new Response(null, { status: 404 });

/** Exports that count what is allocated and not yet freed. */
export interface Counted extends EngineExports {
  outstanding(): number;
}

export function counting(exports: EngineExports, overrides: Partial<EngineExports> = {}): Counted {
  const live = new Map<number, number>();
  const base = { ...exports, ...overrides };
  return {
    get memory() {
      return base.memory;
    },
    hdl_alloc(length) {
      const at = base.hdl_alloc(length);
      live.set(at, length);
      return at;
    },
    hdl_free(at, length) {
      if (at !== 0 && length !== 0) {
        if (live.get(at) !== length) throw new Error(`freed ${at}+${length}, which is not allocated`);
        live.delete(at);
      }
      base.hdl_free(at, length);
    },
    hdl_request(at, length) {
      const packed = base.hdl_request(at, length);
      const address = Number(packed & 0xffffffffn);
      if (address !== 0) live.set(address, Number(packed >> 32n));
      return packed;
    },
    outstanding: () => live.size,
  };
}

/**
 * Exports of a stand-in engine whose replies a script gives: reply text, or 0 for a reply
 * address of 0. Buffers come from a bump allocator in one page of memory.
 */
export function scripted(answer: (request: string) => string | 0): EngineExports {
  const memory = new WebAssembly.Memory({ initial: 1 });
  let next = 8;
  const alloc = (length: number) => {
    const at = next;
    next += length + 8;
    return at;
  };
  return {
    memory,
    hdl_alloc: alloc,
    hdl_free: () => undefined,
    hdl_request(at, length) {
      const request = new TextDecoder().decode(new Uint8Array(memory.buffer, at, length));
      const reply = answer(request);
      if (reply === 0) return 0n;
      const bytes = new TextEncoder().encode(reply);
      const address = alloc(bytes.length);
      new Uint8Array(memory.buffer, address, bytes.length).set(bytes);
      return (BigInt(bytes.length) << 32n) | BigInt(address);
    },
  };
}

export const allCapabilities =
  '{"ok":true,"result":{"annotation_label_styles":true,"annotation_layouts":true,"block_regroup":true,' +
  '"declaration_type_plan":true,"local_nets":true,"pin_notation":true,"presentation_batch":true,"protocol":1}}';
