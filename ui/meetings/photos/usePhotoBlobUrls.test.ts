import { act, renderHook, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { clearAccountImageCache } from "../../data/account/imageCache";
import type { Photo } from "../../data/repositories/photosRepository";
import { useRepoTestEnvPerTest, type RepoTestEnv } from "../../data/testing/repoTestEnv";
import { useImageBlobUrls, usePhotoBlobUrls } from "./usePhotoBlobUrls";

let env: RepoTestEnv;
useRepoTestEnvPerTest((opened) => (env = opened));

let revoked: string[];
// The picture behind each URL made, to read what a URL shows.
let pictures: Map<string, Blob>;
beforeEach(() => {
  clearAccountImageCache();
  revoked = [];
  pictures = new Map();
  const create = URL.createObjectURL.bind(URL);
  const revoke = URL.revokeObjectURL.bind(URL);
  vi.spyOn(URL, "createObjectURL").mockImplementation((blob) => {
    const url = create(blob);
    pictures.set(url, blob as Blob);
    return url;
  });
  vi.spyOn(URL, "revokeObjectURL").mockImplementation((url) => {
    revoked.push(url);
    revoke(url);
  });
});
afterEach(() => vi.restoreAllMocks());

function photo(id: string, localUri: string, annotatedLocalUri: string | null = null): Photo {
  return {
    id,
    projectId: "p",
    meetingId: "m",
    observationId: null,
    localUri,
    annotatedLocalUri,
    annotationsJson: null,
    fileName: `${id}.jpg`,
    caption: null,
    isIncludedInReport: true,
    reportDisplaySize: null,
    createdAt: "t",
    updatedAt: "t",
    deletedAt: null,
  };
}

async function textAt(url: string): Promise<string> {
  return new TextDecoder().decode(await pictures.get(url)!.arrayBuffer());
}

describe("usePhotoBlobUrls", () => {
  it("shows each photo from its annotated copy, else its file; web addresses as they are; none for blank or unreadable paths", async () => {
    const plain = env.writeAccountFile("photos/a.jpg", "plain");
    const annotated = env.writeAccountFile("reports/annotations/b.jpg", "annotated");
    const photos = [
      photo("a", plain, "   "),
      photo("b", env.writeAccountFile("photos/b.jpg", "b"), annotated),
      photo("web", "HTTPS://cdn.example/x.jpg"),
      photo("blank", "  "),
      photo("missing", `${env.root}/photos/none.jpg`),
      photo("outside", `${env.host.root}/accounts/u8/photos/x.jpg`),
    ];
    const { result } = renderHook(() => usePhotoBlobUrls(photos));
    await waitFor(() => expect(Object.keys(result.current).sort()).toEqual(["a", "b", "web"]));
    expect(result.current.web).toBe("HTTPS://cdn.example/x.jpg");
    expect(await textAt(result.current.a)).toBe("plain");
    expect(await textAt(result.current.b)).toBe("annotated");
  });

  it("keeps the previous map until the new one is ready, then revokes it; revokes the rest when the gallery goes", async () => {
    const first = [photo("a", env.writeAccountFile("photos/a.jpg", "a"))];
    const second = [photo("b", env.writeAccountFile("photos/b.jpg", "b"))];
    const { result, rerender, unmount } = renderHook(({ photos }) => usePhotoBlobUrls(photos), { initialProps: { photos: first } });
    await waitFor(() => expect(result.current.a).toBeDefined());
    const firstUrl = result.current.a;
    rerender({ photos: second });
    expect(result.current).toEqual({ a: firstUrl });
    await waitFor(() => expect(result.current.b).toBeDefined());
    expect(result.current.a).toBeUndefined();
    expect(revoked).toEqual([firstUrl]);
    const secondUrl = result.current.b;
    unmount();
    expect(revoked).toEqual([firstUrl, secondUrl]);
  });

  it("throws away a load overtaken by a newer one, revoking its URLs", async () => {
    const slow = env.writeAccountFile("photos/slow.jpg", "slow");
    const fast = env.writeAccountFile("photos/fast.jpg", "fast");
    let finishSlow!: () => void;
    const slowRead = new Promise<void>((resolve) => (finishSlow = resolve));
    const read = env.files.readFile;
    env.files.readFile = async (path) => {
      const bytes = await read(path);
      if (path === slow) await slowRead;
      return bytes;
    };
    const { result, rerender } = renderHook(({ sources }) => useImageBlobUrls(sources), { initialProps: { sources: [{ id: "x", path: slow }] } });
    rerender({ sources: [{ id: "x", path: fast }] });
    await waitFor(() => expect(result.current.x).toBeDefined());
    const shown = result.current.x;
    await act(async () => {
      finishSlow();
      await new Promise((resolve) => setTimeout(resolve, 20));
    });
    expect(result.current.x).toBe(shown);
    expect(await textAt(shown)).toBe("fast");
    expect(revoked).toHaveLength(1);
    expect(revoked[0]).not.toBe(shown);
  });
});
