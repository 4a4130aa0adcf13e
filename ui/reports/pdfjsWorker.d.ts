// pdf.js's worker module, loaded in the page for its side effect: it hands
// pdf.js the parser to run in this thread.
declare module "pdfjs-dist/build/pdf.worker.mjs";
