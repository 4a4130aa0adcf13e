export interface StartedHarness {
  url: string;
  token: string;
  home: string;
  pid: number;
  folders: { data: string; state: string; config: string };
  /** What the harness wrote: its standard output, and its standard error when captured. */
  output: () => string;
  /** Settles when the process has ended. */
  exited: Promise<unknown>;
  /** Ends it; removes its folders unless it was started on a given `home`. */
  stop: () => Promise<void>;
}
export declare const harnessBinary: string;
export declare function startHarness(options?: { env?: Record<string, string>; captureOutput?: boolean; home?: string }): Promise<StartedHarness>;
export declare function harnessControl(
  harness: { url: string; token: string },
  name: string,
  body?: unknown,
): Promise<unknown>;
export interface OpenedEntry {
  operation: string;
  target: string;
}
export declare function waitForOpened(harness: { url: string; token: string }, count: number, timeout?: number): Promise<OpenedEntry[]>;
