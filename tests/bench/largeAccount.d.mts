// The types of largeAccount.mjs, for the benchmarks written in TypeScript.

export interface SeededAccount {
  projects: number;
  meetings: number;
  observations: number;
  photos: number;
  projectId: string;
  meetingId: string;
  companyId: string;
  sessionId: string;
}

export function seedAccount(exec: (sql: string) => Promise<unknown>, root: string, scale: number): Promise<SeededAccount>;
