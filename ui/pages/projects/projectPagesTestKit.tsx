// What the project page tests share: a page rendered at a route inside a
// memory router, with every other route showing its own path, and images
// picked through the harness's scripted dialog, pictures read back, and
// writes refused by the database.

import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";

import { configure, render } from "@testing-library/react";
import type { ReactElement } from "react";
import { MemoryRouter, Route, Routes, useLocation } from "react-router";

import type { DbAdapter } from "../../data/db/dbAdapter";
import { harnessControl } from "../../../tests/harness/harness.mjs";
import { harness } from "../../../tests/harness/setup";

// Each page step goes through the harness's real services, which can take
// seconds while every suite runs at once.
configure({ asyncUtilTimeout: 10_000 });

function ShownPath() {
  return <p>{`Page ${useLocation().pathname}`}</p>;
}

/** Renders `page` on `routePath`, opened at `path`; after a navigation elsewhere the text "Page <path>" shows. */
export function renderAtRoute(page: ReactElement, routePath: string, path = routePath) {
  return render(
    <MemoryRouter initialEntries={[path]}>
      <Routes>
        <Route path={routePath} element={page} />
        <Route path="*" element={<ShownPath />} />
      </Routes>
    </MemoryRouter>,
  );
}

let pictures = 0;

/** Writes a picture outside the account folder (as a user's own file) and gives its path. */
export function userPicture(name = "chantier.jpg", content = "jpeg"): string {
  const folder = join(harness.home, "Images", `${process.pid}-${pictures++}`);
  mkdirSync(folder, { recursive: true });
  const path = join(folder, name);
  writeFileSync(path, content);
  return path;
}

/** The next open-file dialog answers `path` (null: cancelled). */
export async function answerNextImageDialog(path: string | null): Promise<void> {
  await harnessControl(harness, "dialog.script", { operation: "open", answer: path });
}

// The pictures behind the object URLs made in this window, kept so that a
// test can read what an <img> shows (the test window cannot fetch them).
const objectUrlPictures = new Map<string, Blob>();
const createObjectURL = URL.createObjectURL.bind(URL);
URL.createObjectURL = (picture: Blob) => {
  const url = createObjectURL(picture);
  objectUrlPictures.set(url, picture);
  return url;
};

/** The text of the picture an <img> shows from an object URL. */
export async function shownPictureText(image: HTMLElement): Promise<string> {
  const picture = objectUrlPictures.get(image.getAttribute("src") ?? "");
  if (!picture) throw new Error(`not an object URL of this window: ${image.getAttribute("src")}`);
  return picture.text();
}

/** Makes the database refuse the statements that `when` names (e.g. "UPDATE OF deleted_at ON projects"), with `message`. */
export async function refuseWrites(db: DbAdapter, when: string, message = "disque plein"): Promise<void> {
  await db.execAsync(`CREATE TRIGGER test_refusal BEFORE ${when} BEGIN SELECT RAISE(ABORT, '${message}'); END;`);
}

/** Adds an OPR session to the project (the table has no writer here yet). */
export async function addOprSession(db: DbAdapter, projectId: string, sequence: number, deleted = false): Promise<void> {
  await db.runAsync("INSERT INTO opr_sessions (id, project_id, sequence, reference, created_at, updated_at, deleted_at) VALUES (?, ?, ?, ?, 'x', 'x', ?);", [
    `${projectId}-opr-${sequence}`,
    projectId,
    sequence,
    `OPR-${projectId}-${sequence}`,
    deleted ? "x" : null,
  ]);
}
