// What the diagram's floating forms share: presses and keys stay inside them, Escape closes
// them, a header with the close button, and the line that says why nothing was sent.
import type { KeyboardEvent, ReactElement, SyntheticEvent } from "react";

const stop = (event: SyntheticEvent) => event.stopPropagation();

/** Props that keep pointer presses, double clicks, context menus and keys from the diagram; Escape closes. */
export function floatingGuards(onClose: () => void) {
  return {
    onPointerDown: stop,
    onDoubleClick: stop,
    onContextMenu: stop,
    onKeyDown: (event: KeyboardEvent) => {
      event.stopPropagation();
      if (event.key === "Escape") {
        event.preventDefault();
        onClose();
      }
    },
  };
}

export function FormHeader(props: { title: string; subtitle?: string; closeLabel: string; onClose: () => void }): ReactElement {
  return (
    <header>
      <div>
        <h3>{props.title}</h3>
        {props.subtitle !== undefined ? <p>{props.subtitle}</p> : null}
      </div>
      <button type="button" className="close" aria-label={props.closeLabel} onClick={props.onClose}>
        ×
      </button>
    </header>
  );
}

export function FormProblem({ text }: { text: string | null }): ReactElement | null {
  return text === null ? null : (
    <p className="appearance-problem" role="alert">
      {text}
    </p>
  );
}

/** The options of a select, each list in its own form's order. */
export function optionsOf(list: readonly (readonly [string | number, string])[]): ReactElement[] {
  return list.map(([value, caption]) => (
    <option key={value} value={value}>
      {caption}
    </option>
  ));
}
