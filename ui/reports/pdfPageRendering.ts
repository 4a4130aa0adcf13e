// Draws the pages of a PDF on canvases with pdf.js, for the report preview:
// the web view may not show a PDF in a frame. pdf.js parses in this thread
// (its worker module is loaded in the page), so nothing is fetched: no worker
// address, no evaluated code, nothing outside the window's content policy.

import type { PDFDocumentProxy } from "pdfjs-dist";

/** CSS pixels per PDF point at which a page is drawn before it is fitted to the width. */
const RENDER_SCALE = 1.5;

type PdfJs = typeof import("pdfjs-dist");

let loading: Promise<PdfJs> | null = null;

function loadPdfJs(): Promise<PdfJs> {
  loading ??= import("pdfjs-dist/build/pdf.worker.mjs").then(() => import("pdfjs-dist"));
  return loading;
}

export interface RenderedPdf {
  pageCount: number;
  /** Stops a drawing still running and frees the document. */
  destroy(): void;
}

/**
 * Draws every page of the PDF bytes into `container` (emptied first), one
 * canvas a page, labelled "Page N". The bytes are copied: the caller keeps
 * its own. Fails with pdf.js's own message when the bytes are no PDF.
 */
export async function renderPdfPages(bytes: Uint8Array, container: HTMLElement): Promise<RenderedPdf> {
  const pdfjs = await loadPdfJs();
  const task = pdfjs.getDocument({ data: bytes.slice(), isEvalSupported: false, useSystemFonts: false });
  let document: PDFDocumentProxy | null = null;
  let stopped = false;
  const destroy = () => {
    stopped = true;
    void task.destroy();
  };
  try {
    document = await task.promise;
    container.replaceChildren();
    for (let number = 1; number <= document.numPages && !stopped; number += 1) {
      const page = await document.getPage(number);
      const viewport = page.getViewport({ scale: RENDER_SCALE });
      const canvas = container.ownerDocument.createElement("canvas");
      canvas.width = Math.ceil(viewport.width);
      canvas.height = Math.ceil(viewport.height);
      canvas.setAttribute("role", "img");
      canvas.setAttribute("aria-label", `Page ${number}`);
      container.append(canvas);
      await page.render({ canvas, viewport }).promise;
      page.cleanup();
    }
    return { pageCount: document.numPages, destroy };
  } catch (error) {
    destroy();
    throw error;
  }
}
