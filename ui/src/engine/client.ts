// One instance of the engine's WebAssembly module: requests through its memory, and its capabilities.
import type { EngineRequest } from "../records/requests.ts";

/** The module's exports this client uses; the module imports nothing. */
export interface EngineExports {
  memory: WebAssembly.Memory;
  hdl_alloc(length: number): number;
  hdl_free(pointer: number, length: number): void;
  hdl_request(pointer: number, length: number): bigint;
}

export interface Capabilities {
  blockRegroup: boolean;
  presentationBatch: boolean;
  pinNotation: boolean;
  localNets: boolean;
  annotationLayouts: boolean;
  annotationLabelStyles: boolean;
}

export const noCapabilities: Readonly<Capabilities> = Object.freeze({
  blockRegroup: false,
  presentationBatch: false,
  pinNotation: false,
  localNets: false,
  annotationLayouts: false,
  annotationLabelStyles: false,
});

export const engineUnavailable = "HDL engine is unavailable.";
export const requestFailed = "HDL engine request failed";

/** Fetches the engine module's bytes; the page and the worker both fetch "/engine.wasm". */
export type EngineFetch = (url: string) => Promise<Response>;

const encoder = new TextEncoder();
const decoder = new TextDecoder();
const decodeReply = (reply: Uint8Array) => (reply.length <= smallText ? asciiText(reply) : null) ?? decoder.decode(reply);

/**
 * Texts up to this many bytes are written and read by hand when they are ASCII: a call into the
 * browser's encoder or decoder costs more than such a text's bytes ("project_version" is asked often).
 */
const smallText = 64;

/** The text of ASCII bytes, or null when one is not. */
function asciiText(bytes: Uint8Array): string | null {
  for (let i = 0; i < bytes.length; i += 1) if (bytes[i]! >= 0x80) return null;
  return String.fromCharCode.apply(null, bytes as unknown as number[]);
}

/** Requests up to this many UTF-16 code units are measured and encoded in place. */
const directEncodingLimit = 4096;

/** The UTF-8 length of a text (a lone surrogate counts as the three bytes of its replacement). */
function utf8Length(text: string): number {
  let length = text.length;
  for (let i = 0; i < text.length; i += 1) {
    const unit = text.charCodeAt(i);
    if (unit < 0x80) continue;
    if (unit < 0x800) length += 1;
    else if (unit >= 0xd800 && unit <= 0xdbff && i + 1 < text.length && (text.charCodeAt(i + 1) & 0xfc00) === 0xdc00) {
      length += 2;
      i += 1;
    } else length += 2;
  }
  return length;
}

/** The flags a "capabilities" result grants: each needs protocol 1 and exactly the boolean true. */
export function capabilityFlags(result: unknown): Capabilities {
  if (typeof result !== "object" || result === null || Array.isArray(result)) return { ...noCapabilities };
  const reply = result as Record<string, unknown>;
  const on = (key: string) => reply.protocol === 1 && reply[key] === true;
  return {
    blockRegroup: on("block_regroup"),
    presentationBatch: on("presentation_batch"),
    pinNotation: on("pin_notation"),
    localNets: on("local_nets"),
    annotationLayouts: on("annotation_layouts"),
    annotationLabelStyles: on("annotation_layouts") && on("annotation_label_styles"),
  };
}

/** An engine that predates the "capabilities" operation answers one of these; it then has none. */
function predatesCapabilities(message: string): boolean {
  return message === "Document is not open" || /^Unknown operation\b/.test(message);
}

/** The `result` of a reply envelope, or the error it carries. */
export function envelopeResult(reply: unknown): unknown {
  if (typeof reply === "object" && reply !== null && (reply as { ok?: unknown }).ok === true) {
    return (reply as { result?: unknown }).result;
  }
  const error = typeof reply === "object" && reply !== null ? (reply as { error?: unknown }).error : undefined;
  throw new Error(typeof error === "string" ? error : requestFailed);
}

export class EngineClient {
  readonly #exports: EngineExports;
  #available: Capabilities = { ...noCapabilities };

  private constructor(exports: EngineExports) {
    this.#exports = exports;
  }

  /** Fetches and instantiates the engine, then probes what it can do. */
  static async create(fetchEngine: EngineFetch = (url) => fetch(url)): Promise<EngineClient> {
    let bytes: ArrayBuffer;
    try {
      const response = await fetchEngine("/engine.wasm");
      if (!response.ok) throw new Error(engineUnavailable);
      bytes = await response.arrayBuffer();
    } catch {
      throw new Error(engineUnavailable);
    }
    const { instance } = await WebAssembly.instantiate(bytes, {});
    return EngineClient.fromExports(instance.exports as unknown as EngineExports);
  }

  /** Wraps exports already instantiated and runs the capability probe. */
  static fromExports(exports: EngineExports): EngineClient {
    const client = new EngineClient(exports);
    client.#available = client.#probe();
    return client;
  }

  get capabilities(): Readonly<Capabilities> {
    return this.#available;
  }

  /** Sends one request and answers its `result`, or throws the reply's error sentence. */
  request<T = unknown>(request: EngineRequest): T {
    const reply = this.lendReply(request, decodeReply);
    return envelopeResult(JSON.parse(reply)) as T;
  }

  /**
   * Sends one request and lends the reply's bytes, still in module memory, to `use`; they are
   * freed when it returns or throws, so `use` must copy whatever it keeps.
   */
  lendReply<R>(request: EngineRequest, use: (reply: Uint8Array) => R): R {
    return this.lendReplyToText(JSON.stringify(request), use);
  }

  /** As `lendReply`, for request text that is already JSON (or, in tests, is not). */
  lendReplyToText<R>(request: string, use: (reply: Uint8Array) => R): R {
    const { memory, hdl_alloc, hdl_free, hdl_request } = this.#exports;
    // A short request is encoded straight into the module's memory; a long one once into its own
    // bytes first, since measuring its length would walk it twice.
    const encoded = request.length > directEncodingLimit ? encoder.encode(request) : null;
    const length = encoded === null ? utf8Length(request) : encoded.length;
    const at = hdl_alloc(length);
    if (at === 0 && length !== 0) throw new Error(requestFailed);
    let packed: bigint;
    try {
      // A view taken now: an earlier call may have grown the memory and detached older views.
      const target = new Uint8Array(memory.buffer, at, length);
      if (encoded !== null) target.set(encoded);
      else if (length === request.length && length <= smallText) for (let i = 0; i < length; i += 1) target[i] = request.charCodeAt(i);
      else encoder.encodeInto(request, target);
      packed = hdl_request(at, length);
    } finally {
      hdl_free(at, length);
    }
    const address = Number(BigInt.asUintN(32, packed));
    const replyLength = Number(BigInt.asUintN(32, packed >> 32n));
    if (address === 0) throw new Error(requestFailed);
    try {
      return use(new Uint8Array(memory.buffer, address, replyLength));
    } finally {
      hdl_free(address, replyLength);
    }
  }

  #probe(): Capabilities {
    let result: unknown;
    try {
      result = this.request({ op: "capabilities" });
    } catch (error) {
      if (error instanceof Error && predatesCapabilities(error.message)) return { ...noCapabilities };
      throw error;
    }
    return capabilityFlags(result);
  }
}
