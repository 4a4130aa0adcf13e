// Cards "Quota IA (mois en cours)" and "Équipe" of the settings page, or the
// single loading or error card in their place.

import { LoadingState } from "../../shell/components/LoadingState";
import { teamRoleLabel } from "../../settings/accountService";
import { SectionNotices } from "../../settings/SectionNotices";
import type { QuotaAndTeam } from "./useQuotaAndTeam";

export function QuotaTeamCards({ state }: { state: QuotaAndTeam }) {
  if (state.loading) {
    return (
      <section className="cv-card cv-settings__loading">
        <LoadingState inline />
      </section>
    );
  }
  if (state.loadError !== null) {
    return (
      <section className="cv-card">
        <p className="cv-form__error" role="alert">
          {state.loadError}
        </p>
      </section>
    );
  }
  return (
    <>
      <QuotaCard state={state} />
      <TeamCard state={state} />
    </>
  );
}

function QuotaCard({ state: { usage } }: { state: QuotaAndTeam }) {
  return (
    <section className="cv-card" aria-labelledby="cv-settings-quota">
      <h2 id="cv-settings-quota">Quota IA (mois en cours)</h2>
      {usage ? (
        <dl className="cv-dl">
          <dt>Période</dt>
          <dd>{usage.period}</dd>
          <dt>Utilisé</dt>
          <dd>{usage.unlimited ? `${usage.usedActions} (illimité)` : `${usage.usedActions} / ${usage.monthlyLimit}`}</dd>
          {!usage.unlimited && usage.remaining !== null && usage.remaining !== undefined ? (
            <>
              <dt>Restant</dt>
              <dd>{usage.remaining}</dd>
            </>
          ) : null}
        </dl>
      ) : (
        <p className="cv-empty-inline">Quota indisponible.</p>
      )}
    </section>
  );
}

function TeamCard({ state }: { state: QuotaAndTeam }) {
  const { team } = state;
  return (
    <section className="cv-card" aria-labelledby="cv-settings-team">
      <h2 id="cv-settings-team">Équipe</h2>
      {team ? (
        <>
          {team.members.length === 0 ? (
            <p className="cv-empty-inline">Aucun membre.</p>
          ) : (
            <div className="cv-table-wrap">
              <table className="cv-table">
                <thead>
                  <tr>
                    <th>Nom</th>
                    <th>Email</th>
                    <th>Rôle</th>
                    <th>Statut</th>
                  </tr>
                </thead>
                <tbody>
                  {team.members.map((member) => (
                    <tr key={member.id}>
                      <td>{member.full_name || "—"}</td>
                      <td>{member.email}</td>
                      <td>{teamRoleLabel(member.role)}</td>
                      <td>{member.status}</td>
                    </tr>
                  ))}
                </tbody>
              </table>
            </div>
          )}
          <form
            className="cv-form-actions cv-form-actions--wrap cv-settings__invite"
            onSubmit={(event) => {
              event.preventDefault();
              void state.invite();
            }}
          >
            <label className="cv-field">
              Inviter un collaborateur
              <input type="email" placeholder="collaborateur@entreprise.fr" value={state.inviteAddress} onChange={(event) => state.setInviteAddress(event.target.value)} />
            </label>
            <button type="submit" className="cv-btn cv-btn--secondary" disabled={state.inviting || state.inviteAddress.trim() === ""}>
              {state.inviting ? "Envoi…" : "Inviter"}
            </button>
          </form>
          <SectionNotices message={state.inviteMessage} error={state.inviteError} />
        </>
      ) : (
        <p className="cv-empty-inline">Équipe indisponible.</p>
      )}
    </section>
  );
}
