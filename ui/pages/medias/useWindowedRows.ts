// The rows of a long table that are drawn: those in view in the nearest
// scrolling ancestor, plus a margin above and below, with the height of the
// rows left out given to a spacer on each side so that the scroll bar shows
// the whole list. Row heights are measured on the rows drawn.

import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";

/** The height of a row until one was measured, in pixels. */
const ESTIMATED_ROW_HEIGHT = 49;
/** Rows drawn beyond each edge of the view, so that the keyboard and a quick scroll find rows ready. */
const MARGIN_ROWS = 12;
/** The height of the view when the page has none to tell (not laid out yet). */
const FALLBACK_VIEW_HEIGHT = 900;

export interface RowWindow {
  /** The first row drawn (inclusive) and the end (exclusive). */
  start: number;
  end: number;
  /** The heights of the spacers before and after the rows drawn. */
  spaceBefore: number;
  spaceAfter: number;
  /** To put on the element that holds the rows (a tbody). */
  bodyRef: (element: HTMLElement | null) => void;
}

/**
 * The nearest ancestor that scrolls: one that may scroll and holds more than
 * it shows (a wrapper sized to the table may scroll too, but never does).
 */
function scrollingAncestor(element: HTMLElement): HTMLElement | null {
  for (let up = element.parentElement; up; up = up.parentElement) {
    const { overflowY } = getComputedStyle(up);
    if ((overflowY === "auto" || overflowY === "scroll") && up.scrollHeight > up.clientHeight + 1) return up;
  }
  return null;
}

/**
 * Which of `count` rows to draw. The window follows the scrolling of the
 * nearest scrolling ancestor of the body (else of the page) and changes of
 * the window's size; `count` changing (a filter) keeps the scroll where it is.
 */
export function useWindowedRows(count: number): RowWindow {
  const [body, setBody] = useState<HTMLElement | null>(null);
  const [view, setView] = useState({ top: 0, height: FALLBACK_VIEW_HEIGHT });
  const rowHeight = useRef(ESTIMATED_ROW_HEIGHT);

  const measure = useCallback(() => {
    if (!body) return;
    const scroller = scrollingAncestor(body);
    const viewTop = scroller ? scroller.getBoundingClientRect().top : 0;
    const viewHeight = scroller ? scroller.clientHeight : window.innerHeight;
    // How far the view's top lies below the top of the rows.
    const top = Math.max(0, viewTop - body.getBoundingClientRect().top);
    const height = viewHeight > 0 ? viewHeight : FALLBACK_VIEW_HEIGHT;
    setView((shown) => (shown.top === top && shown.height === height ? shown : { top, height }));
  }, [body]);

  useEffect(() => {
    if (!body) return;
    measure();
    // Scrolling does not bubble: listened to on the document, while it is captured.
    document.addEventListener("scroll", measure, { capture: true, passive: true });
    window.addEventListener("resize", measure);
    return () => {
      document.removeEventListener("scroll", measure, { capture: true });
      window.removeEventListener("resize", measure);
    };
  }, [body, measure]);

  const perRow = rowHeight.current;
  const start = Math.min(count, Math.max(0, Math.floor(view.top / perRow) - MARGIN_ROWS));
  const end = Math.min(count, Math.ceil((view.top + view.height) / perRow) + MARGIN_ROWS);

  // The drawn rows' mean height, for the spacers and the next window.
  useLayoutEffect(() => {
    if (!body) return;
    const rows = [...body.children].filter((row) => !row.hasAttribute("aria-hidden")) as HTMLElement[];
    const total = rows.reduce((sum, row) => sum + row.offsetHeight, 0);
    if (rows.length > 0 && total > 0) rowHeight.current = total / rows.length;
  });

  return { start, end, spaceBefore: start * perRow, spaceAfter: (count - end) * perRow, bodyRef: setBody };
}
