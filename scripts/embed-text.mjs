// Wraps a text file into a C++ source as one string constant.
// usage: node scripts/embed-text.mjs <input> <output.cpp> <qualified::symbol>
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { dirname } from "node:path";

const [input, output, symbol] = process.argv.slice(2);
const parts = symbol.split("::");
const name = parts.pop();
const text = readFileSync(input, "utf8");
mkdirSync(dirname(output), { recursive: true });
const chunks = [];
for (let i = 0; i < text.length; i += 4000) chunks.push(JSON.stringify(text.slice(i, i + 4000)));
writeFileSync(
  output,
  `// Generated from ${input.split("/").slice(-3).join("/")}; do not edit.
${parts.map((p) => `namespace ${p} {`).join(" ")}
extern const char ${name}[];
const char ${name}[] =
${chunks.join("\n")};
${parts.map(() => "}").join(" ")}
`,
);
