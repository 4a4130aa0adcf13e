// The observations panel's keys, on the window for as long as the panel is
// mounted (also while its section is folded).

import { useEffect, useRef } from "react";

export interface ObservationShortcutActions {
  save(): void;
  startNew(): void;
  /** Escape: true when it did something (the default action is then prevented). */
  escape(): boolean;
  /** Alt+arrows: true when an observation in the editor was moved or could be. */
  move(direction: "up" | "down"): boolean;
}

function isTypingTarget(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  return target.isContentEditable || ["INPUT", "TEXTAREA", "SELECT"].includes(target.tagName);
}

/** Ctrl/Cmd+S save, Ctrl/Cmd+N new, Escape, Alt+↑/↓ move, Ctrl/Cmd+Enter save outside fields. */
export function handleObservationShortcut(event: KeyboardEvent, actions: ObservationShortcutActions): void {
  const command = event.ctrlKey || event.metaKey;
  const letter = event.key.toLowerCase();
  if (command && letter === "s") {
    event.preventDefault();
    actions.save();
  } else if (command && letter === "n") {
    event.preventDefault();
    actions.startNew();
  } else if (event.key === "Escape") {
    if (actions.escape()) event.preventDefault();
  } else if (event.altKey && (event.key === "ArrowUp" || event.key === "ArrowDown")) {
    if (actions.move(event.key === "ArrowUp" ? "up" : "down")) event.preventDefault();
  } else if (command && event.key === "Enter" && !isTypingTarget(event.target)) {
    event.preventDefault();
    actions.save();
  }
}

/** Installs the keys on the window; the latest actions are always the ones run. */
export function useObservationShortcuts(actions: ObservationShortcutActions): void {
  const latest = useRef(actions);
  latest.current = actions;
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => handleObservationShortcut(event, latest.current);
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);
}
