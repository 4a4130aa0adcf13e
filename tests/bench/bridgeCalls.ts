// Counts the bridge calls a benchmark's step makes, by command, with the
// time spent waiting for each kind (calls made side by side add up).

export type CallCounts = Map<string, { count: number; ms: number }>;

/** Runs `run` while counting its bridge calls. */
export async function countingCalls<T>(run: () => Promise<T>): Promise<{ value: T; calls: CallCounts }> {
  const calls: CallCounts = new Map();
  const fetched = globalThis.fetch;
  globalThis.fetch = async (input, init) => {
    const command = decodeURIComponent(String(input).split("/ipc/")[1] ?? String(input));
    const started = performance.now();
    try {
      return await fetched(input, init);
    } finally {
      const seen = calls.get(command) ?? { count: 0, ms: 0 };
      calls.set(command, { count: seen.count + 1, ms: seen.ms + performance.now() - started });
    }
  };
  try {
    return { value: await run(), calls };
  } finally {
    globalThis.fetch = fetched;
  }
}
