// The account's quotas at the cloud service: the writing assistance of the
// month and the cloud storage. Each call rejects with the client's `ApiError`.

import { apiClient } from "./apiClient";

/** The writing-assistance quota of the current month, keys as the cloud service sends them. */
export interface AiUsage {
  period: string;
  usedActions: number;
  monthlyLimit: number;
  unlimited: boolean;
  /** Null when the cloud service gives none. */
  remaining: number | null;
}

/** The cloud storage in use, in megabytes. */
export interface StorageUsage {
  usedMb: number;
  quotaMb: number;
}

export const usageApi = {
  /** GET /api/usage; null for an answer without a body. */
  getUsage(): Promise<AiUsage | null> {
    return apiClient.get<AiUsage | null>("/api/usage");
  },
  /** GET /api/usage/storage. */
  getStorage(): Promise<StorageUsage> {
    return apiClient.get<StorageUsage>("/api/usage/storage");
  },
};
