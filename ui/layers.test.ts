// The folders of the user interface depend on one another one way: pages on
// the features, the features on the shell and the data, those on the platform.
import { readdirSync, readFileSync } from "node:fs";
import { dirname, join, normalize, relative } from "node:path";
import { describe, expect, it } from "vitest";

const UI = "ui";
const BASE = new Set(["shell", "data", "platform"]);

/** The top folder of ui/ that a path lies in ("." for the files at its root). */
const topFolder = (path: string) => {
  const parts = relative(UI, path).split("/");
  return parts.length > 1 ? parts[0] : ".";
};

/** For each top folder, the other top folders its modules (tests aside) import. */
function folderImports(): Map<string, Set<string>> {
  const graph = new Map<string, Set<string>>();
  const files = readdirSync(UI, { recursive: true, encoding: "utf8" }).filter((name) => /\.tsx?$/.test(name) && !/\.test\.tsx?$/.test(name));
  for (const name of files) {
    const path = join(UI, name);
    const from = topFolder(path);
    for (const [, target] of readFileSync(path, "utf8").matchAll(/from "(\.{1,2}\/[^"]+)"/g)) {
      const resolved = normalize(join(dirname(path), target));
      if (relative(UI, resolved).startsWith("..")) continue;
      const to = topFolder(resolved);
      if (to !== from) graph.set(from, (graph.get(from) ?? new Set()).add(to));
    }
  }
  return graph;
}

describe("layers of the user interface", () => {
  const graph = folderImports();

  it("the shell, the data and the platform import no feature and no page", () => {
    const upward = [...BASE].flatMap((folder) => [...(graph.get(folder) ?? [])].filter((to) => !BASE.has(to)).map((to) => `${folder} -> ${to}`));
    expect(upward).toEqual([]);
  });

  it("no two folders import each other, directly or through others", () => {
    const reaches = (from: string, to: string, seen = new Set<string>()): boolean =>
      [...(graph.get(from) ?? [])].some((next) => next === to || (!seen.has(next) && (seen.add(next), reaches(next, to, seen))));
    const cycles = [...graph.keys()].filter((folder) => reaches(folder, folder));
    expect(cycles).toEqual([]);
  });
});
