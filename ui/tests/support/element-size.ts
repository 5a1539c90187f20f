// happy-dom lays nothing out: gives every element a client size, restored by the returned function.
export function sizeElements(width: number, height: number): () => void {
  const saved = ["clientWidth", "clientHeight"].map((k) => [k, Object.getOwnPropertyDescriptor(HTMLElement.prototype, k)] as const);
  for (const [k, v] of [["clientWidth", width], ["clientHeight", height]] as const)
    Object.defineProperty(HTMLElement.prototype, k, { configurable: true, get: () => v });
  return () => {
    for (const [k, d] of saved)
      if (d !== undefined) Object.defineProperty(HTMLElement.prototype, k, d);
      else delete (HTMLElement.prototype as unknown as Record<string, unknown>)[k];
  };
}
