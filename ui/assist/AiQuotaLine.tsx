export interface AiQuotaLineProps {
  label: string | null;
  loading: boolean;
  error: string | null;
  quotaExhausted: boolean;
}

/** The account's AI quota: loading, the failure of its read, the label, or the label marked as used up. */
export function AiQuotaLine({ label, loading, error, quotaExhausted }: AiQuotaLineProps) {
  if (loading) return <p className="cv-hint">Chargement du quota IA…</p>;
  if (error) return <p className="cv-form__error">{error}</p>;
  if (!label) return null;
  if (quotaExhausted) return <p className="cv-form__error">{`${label} — quota épuisé.`}</p>;
  return <p className="cv-hint">{label}</p>;
}
