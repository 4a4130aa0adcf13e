// A small client of the fake cloud's test controls, for test suites (Vitest, Playwright).
// Every method rejects with an Error naming the control and the server's message when the
// control refuses.

/** Gives the controls of the fake cloud at `baseUrl` (e.g. "http://127.0.0.1:8000"). */
export function fakeCloudControl(baseUrl) {
  const call = async (method, path, body) => {
    const init = { method };
    if (body !== undefined) {
      init.headers = { "Content-Type": "application/json" };
      init.body = JSON.stringify(body);
    }
    const res = await fetch(`${baseUrl}/__control${path}`, init);
    const answer = await res.json();
    if (!res.ok) throw new Error(`fake-cloud control ${method} ${path}: ${res.status} ${answer.message}`);
    return answer;
  };
  return {
    reset: () => call("POST", "/reset"),
    seedAccount: (seed) => call("POST", "/accounts", seed).then((a) => a.account),
    accounts: () => call("GET", "/accounts").then((a) => a.accounts),
    addFault: (request) => call("POST", "/faults", request).then((a) => a.fault),
    faults: () => call("GET", "/faults").then((a) => a.faults),
    clearFaults: () => call("DELETE", "/faults"),
    requests: (path) => call("GET", `/requests${path ? `?path=${encodeURIComponent(path)}` : ""}`).then((a) => a.requests),
    clearRequests: () => call("DELETE", "/requests"),
    setConfig: (config) => call("POST", "/config", config).then((a) => a.config),
    expireAccess: () => call("POST", "/tokens/expire-access").then((a) => a.expired),
    endSessions: (email) => call("POST", "/tokens/end-sessions", email === undefined ? {} : { email }).then((a) => a.ended),
    setPublic: (bodies) => call("PUT", "/public", bodies).then((a) => a.public),
    seedSyncRecords: (entity, records, organizationId = 1) => call("POST", "/sync/records", { organizationId, entity, records }).then((a) => a.records),
    syncRecords: (entity, organizationId = 1) => {
      const query = new URLSearchParams({ organizationId: String(organizationId), ...(entity ? { entity } : {}) });
      return call("GET", `/sync/records?${query}`).then((a) => a.records);
    },
    setSyncClock: (change) => call("POST", "/sync/clock", change).then((a) => a.now),
    addPushBehaviour: (behaviour) => call("POST", "/sync/push-behaviours", behaviour).then((a) => a.behaviours),
    setSyncStatus: (changes) => call("POST", "/sync/status", changes),
    setUsage: (changes) => call("PUT", "/usage", changes),
    mediaFiles: (organizationId = 1) => call("GET", `/media/files?organizationId=${organizationId}`).then((a) => a.files),
    seedMediaFile: (file) => call("POST", "/media/files", file).then((a) => a.file),
    setMediaQuota: (quotaBytes) => call("POST", "/media/quota", { quotaBytes }),
    cutDownloads: (times = 1) => call("POST", "/media/cut-downloads", { times }),
    setAiUsage: (changes) => call("POST", "/ai/usage", changes).then((a) => a.usage),
    queueAiAnswer: (answer) => call("POST", "/ai/answers", answer).then((a) => a.answers),
  };
}
