import { useEffect, useRef } from "react";

/**
 * A ref whose element is scrolled into view, as little as needed, whenever
 * `shown` changes to a value: a failure or an outcome appears where the
 * user looks, not above the part of the page in view.
 */
export function useBroughtIntoView<T extends HTMLElement>(shown: unknown, enabled = true) {
  const element = useRef<T>(null);
  useEffect(() => {
    if (enabled && shown) element.current?.scrollIntoView?.({ behavior: "smooth", block: "nearest" });
  }, [enabled, shown]);
  return element;
}
