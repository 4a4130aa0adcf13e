// Reads a packed Word document the way a checker would: the package is
// unzipped with the system's unzip and its XML parts parsed, so tests look at
// what Word and LibreOffice will read.

import { execFileSync } from "node:child_process";
import { mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { Packer, type Document as WordDocument } from "docx";

export interface DocxPackage {
  path: string;
  part(name: string): globalThis.Document;
  names: string[];
}

/** Opens the .docx file at `path`. */
export function openDocx(path: string): DocxPackage {
  const names = execFileSync("unzip", ["-Z1", path]).toString().trim().split("\n");
  return {
    path,
    names,
    part: (name) => new DOMParser().parseFromString(execFileSync("unzip", ["-p", path, name]).toString("utf8"), "application/xml"),
  };
}

/** Converts the .docx with LibreOffice, headless; gives the PDF's path. */
export function convertWithLibreOffice(path: string): string {
  const out = mkdtempSync(join(tmpdir(), "cv-docx-pdf-"));
  // A profile of its own, so parallel runs never share LibreOffice's lock.
  execFileSync("soffice", [`-env:UserInstallation=file://${out}/profile`, "--headless", "--convert-to", "pdf", "--outdir", out, path], { timeout: 120_000, stdio: "pipe" });
  return join(out, path.split("/").pop()!.replace(/\.docx$/, ".pdf"));
}

/** Packs the document into a file of a fresh temporary folder and opens it. */
export async function packDocx(document: WordDocument, name = "report.docx"): Promise<DocxPackage> {
  const path = join(mkdtempSync(join(tmpdir(), "cv-docx-")), name);
  writeFileSync(path, await Packer.toBuffer(document));
  return openDocx(path);
}

export const elements = (root: globalThis.Document | Element, tag: string) => [...root.getElementsByTagName(tag)];

/** The attribute `w:val` (or another) of the first `tag` inside `root`, or null. */
export function wordValue(root: Element, tag: string, attribute = "w:val"): string | null {
  return elements(root, tag)[0]?.getAttribute(attribute) ?? null;
}

/** The text of a paragraph, a cell or a table: its w:t texts, with a tab for each w:tab and a line feed for each w:br. */
export function wordText(root: Element): string {
  let text = "";
  const walk = (node: Element) => {
    for (const child of [...node.children]) {
      if (child.tagName === "w:t") text += child.textContent;
      else if (child.tagName === "w:tab" && child.parentElement?.tagName === "w:r") text += "\t";
      else if (child.tagName === "w:br") text += "\n";
      else walk(child);
    }
  };
  walk(root);
  return text;
}

/** The body's top-level paragraphs and tables, in order. */
export function bodyBlocks(document: globalThis.Document): Element[] {
  return [...elements(document, "w:body")[0].children].filter((child) => child.tagName === "w:p" || child.tagName === "w:tbl");
}

/** Texts of the body's paragraphs that start a page. */
export function pageBreakTexts(document: globalThis.Document): string[] {
  return elements(document, "w:p")
    .filter((p) => elements(p, "w:pageBreakBefore").length > 0)
    .map(wordText);
}
