// happy-dom lays nothing out: tests give elements sizes of their own on HTMLElement.prototype.

// Keeps HTMLElement.prototype's own descriptors of `keys` (happy-dom's getters among them); the
// returned function puts them back, removing those that were not there.
export function keepElementProperties(keys: readonly string[]): () => void {
  const saved = keys.map((k) => [k, Object.getOwnPropertyDescriptor(HTMLElement.prototype, k)] as const);
  return () => {
    for (const [k, d] of saved)
      if (d !== undefined) Object.defineProperty(HTMLElement.prototype, k, d);
      else delete (HTMLElement.prototype as unknown as Record<string, unknown>)[k];
  };
}

// Gives every element a client size, restored by the returned function.
export function sizeElements(width: number, height: number): () => void {
  const restore = keepElementProperties(["clientWidth", "clientHeight"]);
  for (const [k, v] of [["clientWidth", width], ["clientHeight", height]] as const)
    Object.defineProperty(HTMLElement.prototype, k, { configurable: true, get: () => v });
  return restore;
}
