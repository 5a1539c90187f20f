// How many buttons the canvas adds beside the toolbar's own: the toolbar folds its labels and
// collapses by this count.

export interface ExtraButtons {
  readonly fsm: boolean;
  /** "Add state" and "Add interrupt". */
  readonly stateEditing: boolean;
  /** The module library's button. */
  readonly instanceEditing: boolean;
  /** "Create bundle". */
  readonly bundleEditing: boolean;
  /** "Cancel placement" while a module is placed. */
  readonly placing: boolean;
  /** One "HDL block views" button per related view. */
  readonly related: number;
  /** A primary node, a primary transition or an editable primary wire: the object actions. */
  readonly primaryObject: boolean;
  /** A primary structure block: "Edit shape". */
  readonly primaryBlock: boolean;
  readonly shapeEditing: boolean;
}

export function extraCount(b: ExtraButtons): number {
  let count = b.fsm ? (b.stateEditing ? 2 : 0) + 1 : (b.instanceEditing ? 1 : 0) + (b.bundleEditing ? 1 : 0) + (b.placing ? 1 : 0);
  count += b.related;
  if (b.primaryObject && !b.shapeEditing) count += 1;
  if (!b.fsm && b.primaryBlock && !b.shapeEditing) count += 1;
  return count;
}
