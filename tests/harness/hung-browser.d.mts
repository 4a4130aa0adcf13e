export declare function isRunning(pid: number): boolean;
export declare function waitUntil(condition: () => boolean, timeoutMs: number): Promise<boolean>;
export interface HungBrowser {
  path: string;
  started: () => number[];
  running: () => number[];
  remove: () => void;
}
export declare function installHungBrowser(): HungBrowser;
