// Types of development-port.mjs.
import type { Server } from "node:http";
import type { FakeCloud } from "./server.mjs";

export const DEVELOPMENT_PORT: 8000;
export const DEVELOPMENT_ORIGIN: string;
export const DEVELOPMENT_PORT_WAIT_MS: number;
export function onDevelopmentPort<T>(bind: (port: number) => Promise<T>): Promise<T>;
export function listenOnDevelopmentPort(server: Server): Promise<void>;
export function closeDevelopmentServer(server: Server): Promise<void>;
export function startDevelopmentCloud(options?: { demo?: boolean; accessTtlMs?: number; refreshTtlMs?: number }): Promise<FakeCloud>;
