// The page-wide undo and redo keys: for key presses outside every text field and the editor.

/** "undo", "redo", or null when the key press is not one or belongs to a field of its own. */
export function undoKey(event: KeyboardEvent): "undo" | "redo" | null {
  if (event.defaultPrevented || event.isComposing || event.altKey || !(event.ctrlKey || event.metaKey)) return null;
  const target = event.target as Element | null;
  if (target instanceof Element) {
    if (target.closest("input, textarea, select, [contenteditable]:not([contenteditable='false'])")) return null;
  }
  const key = event.key.toLowerCase();
  if (key === "z") return event.shiftKey ? "redo" : "undo";
  if (key === "y" && event.ctrlKey && !event.metaKey && !event.shiftKey) return "redo";
  return null;
}
