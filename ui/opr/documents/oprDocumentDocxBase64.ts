// The Word file of an inspection document as base64, in a module of its own
// so that the Word writer loads only when a Word file is first made.

import { Packer } from "docx";
import type { OprDocumentData } from "./oprDocumentData";
import { buildOprDocumentDocx, loadImageBytes } from "./oprDocumentDocx";

/** The package's core properties, empty: the writer would otherwise name an author ("Un-named") and stamp a revision. */
const EMPTY_CORE_PROPERTIES = {
  path: "docProps/core.xml",
  data: '<?xml version="1.0" encoding="UTF-8" standalone="yes"?><cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:dcterms="http://purl.org/dc/terms/" xmlns:dcmitype="http://purl.org/dc/dcmitype/" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"/>',
};

/** The paths whose pictures the document may show: the logo's, then every photo's. */
export function oprDocumentImagePaths(data: OprDocumentData): string[] {
  return [...(data.logo === null ? [] : [data.logo.uri]), ...data.observations.flatMap((observation) => observation.media.map((media) => media.uri))];
}

/** The version's Word document, its pictures read first, packed as base64. Fails with the writer's error. */
export async function oprDocumentDocxBase64(data: OprDocumentData, versionNumber: number): Promise<string> {
  const images = await loadImageBytes(oprDocumentImagePaths(data));
  return Packer.toBase64String(buildOprDocumentDocx(data, versionNumber, images), false, [EMPTY_CORE_PROPERTIES]);
}
