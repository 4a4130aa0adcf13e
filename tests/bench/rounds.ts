// Rounds of a benchmark: each figure is kept with the machine's load at the
// time it was taken, and printed as its median beside its target.

import { readFileSync } from "node:fs";

export const ROUNDS = Number(process.env.BENCH_ROUNDS ?? 5);

/** The one-minute load average, as uptime prints it. */
export function loadAverage(): number {
  return Number(readFileSync("/proc/loadavg", "utf8").split(" ")[0]);
}

export function median(values: readonly number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 === 1 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

/** The figures of one measure across rounds, with the load of each. */
export class Figure {
  private readonly values: number[] = [];
  private readonly loads: number[] = [];

  constructor(
    readonly label: string,
    readonly unit: string,
    readonly target: string,
  ) {}

  add(value: number): number {
    this.values.push(value);
    this.loads.push(loadAverage());
    return value;
  }

  /** "label: median unit (rounds: a, b, ...; load a, b, ...) target ...". */
  summary(digits = 2): string {
    if (this.values.length === 0) return `${this.label}: not measured`;
    const list = this.values.map((v) => v.toFixed(digits)).join(", ");
    const loads = this.loads.map((l) => l.toFixed(1)).join(", ");
    return `${this.label}: median ${median(this.values).toFixed(digits)} ${this.unit} (target ${this.target}; rounds ${list}; load ${loads})`;
  }
}
