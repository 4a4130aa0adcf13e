// The single settings row "default" (table app_settings), created on first
// use with the default e-mail templates.

import type { DbAdapter, Row } from "../db/dbAdapter";
import { nowIso } from "../db/ids";
import { DEFAULT_MAIL_BODY_TEMPLATE, DEFAULT_MAIL_SUBJECT_TEMPLATE } from "../rules/mailTemplates";
import { APP_SETTINGS_ID, SETTINGS_COLUMNS, mapAppSettingsRow, settingsColumnValue, type AppSettings } from "./appSettingsRecord";
import { boundRepository, updateInOneStep, type DbSource } from "./dbSource";
import { writeQueued } from "./queuedWrite";

export * from "./appSettingsRecord";

function makeSettingsRepository(source: DbSource) {
  /** Inserts the row "default" when it is missing (not reported). */
  const ensureSettingsRow = async () => {
    const db = await source();
    const now = nowIso();
    await db.runAsync("INSERT OR IGNORE INTO app_settings (id, mail_subject_template, mail_body_template, created_at, updated_at) VALUES (?, ?, ?, ?, ?);", [
      APP_SETTINGS_ID,
      DEFAULT_MAIL_SUBJECT_TEMPLATE,
      DEFAULT_MAIL_BODY_TEMPLATE,
      now,
      now,
    ]);
    return db;
  };
  const repo = {
    ensureSettingsRow: async () => {
      await ensureSettingsRow();
    },
    /** Every settings row. */
    async findAll(): Promise<AppSettings[]> {
      const db = await ensureSettingsRow();
      return (await db.getAllAsync<Row>("SELECT * FROM app_settings;")).map(mapAppSettingsRow);
    },
    /** The row with this id, or null. */
    async findById(id: string): Promise<AppSettings | null> {
      const db = await ensureSettingsRow();
      const row = await db.getFirstAsync<Row>("SELECT * FROM app_settings WHERE id = ?;", [id]);
      return row ? mapAppSettingsRow(row) : null;
    },
    /** The row "default", created when missing; fails with "Initialisation des paramètres impossible" when it cannot be read. */
    async create(_ignored?: unknown): Promise<AppSettings> {
      const settings = await repo.findById(APP_SETTINGS_ID);
      if (!settings) throw new Error("Initialisation des paramètres impossible");
      return settings;
    },
    /** Merges the patch over the row and stamps it; null when the row is missing. Reported. */
    update(id: string, patch: Partial<AppSettings>): Promise<AppSettings | null> {
      return updateInOneStep(source, makeSettingsRepository, async (own, db) => {
        const current = await own.findById(id);
        if (!current) return null;
        const next: AppSettings = { ...current, ...patch, id: current.id, updatedAt: nowIso() };
        const values = [...SETTINGS_COLUMNS.map(([field, , kind]) => settingsColumnValue(next, field, kind)), next.updatedAt, id];
        const write = (tx: DbAdapter) => tx.runAsync(`UPDATE app_settings SET ${SETTINGS_COLUMNS.map(([, column]) => `${column} = ?`).join(", ")}, updated_at = ? WHERE id = ?;`, values);
        await writeQueued(db, write, [{ entity: "app_setting", entityId: APP_SETTINGS_ID, operation: "upsert" }]);
        return own.findById(id);
      });
    },
    /** Always refused: the settings row is never deleted. */
    async softDelete(_ignored?: unknown): Promise<never> {
      throw new Error("Suppression des paramètres non autorisée");
    },
  };
  return repo;
}

export const settingsRepository = boundRepository(makeSettingsRepository);
