import { existsSync, mkdirSync, readFileSync, statSync } from "node:fs";
import { createServer, type IncomingMessage, type Server, type ServerResponse } from "node:http";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";

import { closeDevelopmentServer, DEVELOPMENT_ORIGIN, DEVELOPMENT_PORT_WAIT_MS, listenOnDevelopmentPort } from "../../tests/harness/developmentPort";
import { useRepoTestEnvPerTest, type RepoTestEnv } from "../data/testing/repoTestEnv";
import { downloadHeaders, downloadToFile, setSessionTokenSource, uploadMultipart, type DownloadHttpError } from "./accountFileTransfer";

interface Seen {
  url: string;
  method: string;
  headers: IncomingMessage["headers"];
  body: Buffer;
}

const seen: Seen[] = [];
// The answers the next requests get, in order; when none is left, 500.
let answers: Array<(res: ServerResponse) => void> = [];
let server: Server;

beforeAll(async () => {
  server = createServer((req, res) => {
    const chunks: Buffer[] = [];
    req.on("data", (chunk: Buffer) => chunks.push(chunk));
    req.on("end", () => {
      seen.push({ url: req.url ?? "", method: req.method ?? "", headers: req.headers, body: Buffer.concat(chunks) });
      const answer = answers.shift();
      if (answer) answer(res);
      else res.writeHead(500).end();
    });
  });
  await listenOnDevelopmentPort(server);
}, DEVELOPMENT_PORT_WAIT_MS);

afterAll(() => closeDevelopmentServer(server));

const send = (status: number, body: string | Buffer, type = "application/octet-stream") => (res: ServerResponse) => {
  res.writeHead(status, { "Content-Type": type });
  res.end(body);
};

let env: RepoTestEnv;
useRepoTestEnvPerTest((opened) => (env = opened));

let refreshes = 0;
function installTokens(access: string | null, refreshed: string[]) {
  refreshes = 0;
  setSessionTokenSource({ getAccess: () => access, currentSession: () => 1, refreshAccessToken: async () => (refreshes++, refreshed.shift() ?? null) });
}

afterEach(() => {
  setSessionTokenSource(null);
  answers = [];
  seen.length = 0;
});

const TARGET = "accounts/u7/sync/photos/p1.jpg";

describe("downloadHeaders", () => {
  it.each([
    [{ Authorization: "  bearer  given " }, "old", "Bearer given"],
    [{ authorization: "Bearer given" }, null, "Bearer given"],
    [{}, "held", "Bearer held"],
    [{ Authorization: "Bearer " }, "held", "Bearer held"],
    [{}, null, "Bearer refreshed"],
  ])("%j with the access token %j sends %j", async (given, access, expected) => {
    installTokens(access, ["refreshed"]);
    const headers = await downloadHeaders({ Accept: "image/*", ...given });
    expect(headers).toEqual({ "X-Client-Platform": "desktop", Accept: "image/*", Authorization: expected });
  });

  it("goes without Authorization when no token can be had", async () => {
    installTokens(null, []);
    expect(await downloadHeaders()).toEqual({ "X-Client-Platform": "desktop" });
  });
});

describe("downloadToFile against a local server", () => {
  it("refreshes once after a 401, writes through a .part file and replaces the earlier file", async () => {
    installTokens("stale", ["fresh"]);
    const earlier = env.writeAccountFile("sync/photos/p1.jpg", "earlier");
    env.writeAccountFile("sync/photos/p1.jpg.part", "left over by a crash");
    answers = [send(401, JSON.stringify({ code: "UNAUTHORIZED" }), "application/json"), send(200, "nouvelle photo")];
    const placed = await downloadToFile(TARGET, `${DEVELOPMENT_ORIGIN}/api/media/p1`, { expectedSize: 14 });
    expect(readFileSync(earlier, "utf8")).toBe("nouvelle photo");
    // The details given are the placed file's, as a look-up after the rename would give them.
    expect(placed).toEqual({ exists: true, isDirectory: false, size: 14, modificationTime: Math.floor(statSync(earlier).mtimeMs) });
    expect(existsSync(`${earlier}.part`)).toBe(false);
    expect(seen.map((s) => [s.headers.authorization, s.headers["x-client-platform"]])).toEqual([
      ["Bearer stale", "desktop"],
      ["Bearer fresh", "desktop"],
    ]);
    expect(refreshes).toBe(1);
    expect(env.files.calls.filter((c) => c.startsWith("remove") || c.startsWith("copy"))).toEqual([`remove ${earlier}.part`]);
  });

  it("creates the target's folders", async () => {
    installTokens("held", []);
    answers = [send(200, "pdf")];
    await downloadToFile("accounts/u7/sync/reports/r1/a.pdf", `${DEVELOPMENT_ORIGIN}/api/media/r1`);
    expect(readFileSync(`${env.root}/sync/reports/r1/a.pdf`, "utf8")).toBe("pdf");
  });

  it("fails when the target's folder cannot be made, even on an answer that is ready", async () => {
    installTokens("held", []);
    const inTheWay = env.writeAccountFile("sync/reports/r1", "a file where the folder goes");
    answers = [send(200, "pdf")];
    await expect(downloadToFile("accounts/u7/sync/reports/r1/a.pdf", `${DEVELOPMENT_ORIGIN}/api/media/r1`)).rejects.toBeTruthy();
    expect(readFileSync(inTheWay, "utf8")).toBe("a file where the folder goes");
  });

  it.each([
    ["a second 401", [send(401, JSON.stringify({ code: " UNAUTHORIZED " }), "application/json"), send(401, JSON.stringify({ code: "TOKEN_EXPIRED" }), "application/json")], ["fresh"], { message: "HTTP 401", httpStatus: 401, errorCode: "TOKEN_EXPIRED" }],
    ["a 401 without a refreshed token", [send(401, "")], [], { message: "HTTP 401", httpStatus: 401, errorCode: undefined }],
    ["a 404 that is not JSON", [send(404, "<html>absent</html>", "text/html")], [], { message: "HTTP 404", httpStatus: 404, errorCode: undefined }],
    ["an empty 200", [send(200, "")], [], { message: "Fichier téléchargé vide" }],
    ["a short 200", [send(200, "abc")], [], { message: "Taille du fichier téléchargé invalide" }],
  ])("fails on %s and writes nothing", async (_case, given, refreshed, failure) => {
    installTokens("held", refreshed);
    const earlier = env.writeAccountFile("sync/photos/p1.jpg", "earlier");
    answers = [...given];
    const error = (await downloadToFile(TARGET, `${DEVELOPMENT_ORIGIN}/api/media/p1`, { expectedSize: 10 }).catch((e: unknown) => e)) as DownloadHttpError;
    expect({ message: error.message, httpStatus: error.httpStatus, errorCode: error.errorCode }).toMatchObject(failure);
    expect(readFileSync(earlier, "utf8")).toBe("earlier");
    expect(existsSync(`${earlier}.part`)).toBe(false);
  });

  it("keeps the earlier file and removes the .part file when the body breaks off", async () => {
    installTokens("held", []);
    const earlier = env.writeAccountFile("sync/photos/p1.jpg", "earlier");
    answers = [(res) => {
      res.writeHead(200, { "Content-Length": "10" });
      res.write("abc", () => res.destroy());
    }];
    await expect(downloadToFile(TARGET, `${DEVELOPMENT_ORIGIN}/api/media/p1`, { expectedSize: 10 })).rejects.toMatch(/^error decoding response body: /);
    expect(readFileSync(earlier, "utf8")).toBe("earlier");
    expect(existsSync(`${earlier}.part`)).toBe(false);
  });

  it("does not check the size when the expected size is 0", async () => {
    installTokens("held", []);
    answers = [send(200, "abc")];
    await downloadToFile(TARGET, `${DEVELOPMENT_ORIGIN}/api/media/p1`, { expectedSize: 0 });
    expect(readFileSync(`${env.root}/sync/photos/p1.jpg`, "utf8")).toBe("abc");
  });

  it.each(["accounts/u7/../u8/x.jpg", "accounts/u70/sync/x.jpg", "accounts/u8/sync/x.jpg", "/etc/x.jpg", "sync/x.jpg"])("refuses the target %j before sending anything", async (target) => {
    installTokens("held", []);
    await expect(downloadToFile(target, `${DEVELOPMENT_ORIGIN}/api/media/x`)).rejects.toThrow("Chemin de téléchargement hors du dossier du compte");
    expect(seen).toEqual([]);
  });
});

describe("uploadMultipart against a local server", () => {
  it("sends the text fields in order, then the file, and never refreshes on a 401", async () => {
    installTokens(null, ["never used"]);
    const photo = env.writeAccountFile("photos/observations/o1/p.jpg", "octets");
    answers = [send(401, JSON.stringify({ code: "UNAUTHORIZED" }), "application/json")];
    const result = await uploadMultipart(`${DEVELOPMENT_ORIGIN}/api/media/upload-v2`, photo, {
      httpMethod: "POST",
      fieldName: "file",
      parameters: { b: "deux", a: "un" },
      headers: { Authorization: "Bearer t", "Idempotency-Key": "photo:p:1:0" },
      mimeType: "image/jpeg",
    });
    expect(result).toEqual({ status: 401, body: JSON.stringify({ code: "UNAUTHORIZED" }) });
    expect(refreshes).toBe(0);
    const [request] = seen;
    expect(request.headers.authorization).toBe("Bearer t");
    expect(request.headers["idempotency-key"]).toBe("photo:p:1:0");
    const boundary = /^multipart\/form-data; boundary=(.+)$/.exec(request.headers["content-type"] ?? "")![1];
    expect(request.body.toString("utf8")).toBe(
      `--${boundary}\r\nContent-Disposition: form-data; name="b"\r\n\r\ndeux\r\n` +
        `--${boundary}\r\nContent-Disposition: form-data; name="a"\r\n\r\nun\r\n` +
        `--${boundary}\r\nContent-Disposition: form-data; name="file"; filename="p.jpg"\r\nContent-Type: image/jpeg\r\n\r\noctets\r\n` +
        `--${boundary}--\r\n`,
    );
  });

  it("reads a stored path of another root through its accounts form", async () => {
    env.writeAccountFile("reports/r.pdf", "%PDF");
    answers = [send(201, "ok")];
    const result = await uploadMultipart(`${DEVELOPMENT_ORIGIN}/api/media/upload-v2`, "/old/machine/data/accounts/u7/reports/r.pdf", { httpMethod: "POST", fieldName: "file" });
    expect(result).toEqual({ status: 201, body: "ok" });
    expect(seen[0].body.toString("utf8")).toContain('filename="r.pdf"\r\nContent-Type: application/octet-stream\r\n\r\n%PDF\r\n');
  });

  it("escapes quotes and line breaks in part names", async () => {
    const odd = env.writeAccountFile('photos/a"b.jpg', "x");
    answers = [send(200, "ok")];
    await uploadMultipart(`${DEVELOPMENT_ORIGIN}/api/media/upload-v2`, odd, { httpMethod: "POST", fieldName: "file", parameters: { 'x"\r\ny': "v" } });
    const body = seen[0].body.toString("utf8");
    expect(body).toContain('name="x%22%0D%0Ay"');
    expect(body).toContain('filename="a%22b.jpg"');
  });

  it("sends nothing for a file outside the account's files or a folder", async () => {
    mkdirSync(`${env.root}/photos/dossier.jpg`, { recursive: true });
    for (const path of ["/etc/passwd", `${env.root}/photos/dossier.jpg`]) {
      await expect(uploadMultipart(`${DEVELOPMENT_ORIGIN}/api/media/upload-v2`, path, { httpMethod: "POST", fieldName: "file" })).rejects.toMatch(/^(forbidden path|failed to read file at path): /);
    }
    expect(seen).toEqual([]);
  });
});

it("keeps the earlier file when the .part file cannot be renamed over it", async () => {
  installTokens("held", []);
  const earlier = env.writeAccountFile("sync/photos/p1.jpg", "earlier");
  answers = [send(200, "nouvelle")];
  env.files.rename = async () => {
    throw "failed to rename";
  };
  await expect(downloadToFile(TARGET, `${DEVELOPMENT_ORIGIN}/api/media/p1`)).rejects.toBe("failed to rename");
  expect(readFileSync(earlier, "utf8")).toBe("earlier");
});
