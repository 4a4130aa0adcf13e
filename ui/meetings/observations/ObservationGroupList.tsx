import type { Company } from "../../data/repositories/companiesRepository";
import type { Observation } from "../../data/repositories/observationRecords";
import type { ObservationSubcategory } from "../../data/repositories/observationSubcategoriesRepository";
import { observationDisplayText } from "../../data/rules/observationText";
import { groupBySubcategory, observationGroupKey, observationsOfGroup, subgroupKey, type ObservationGroup } from "./observationGroups";
import { ObservationStatusBadge } from "./ObservationStatusBadge";
import { observationPriorityLabel } from "./observationVocabulary";

export interface ObservationRowActions {
  /** The observation in the editor, or null. */
  editedId: string | null;
  reorderingId: string | null;
  statusUpdatingId: string | null;
  /** True when the observation is first (up) or last (down) among its siblings. */
  atEnd(observation: Observation, direction: "up" | "down"): boolean;
  move(observation: Observation, direction: "up" | "down"): void;
  openStatus(observation: Observation): void;
  edit(observation: Observation): void;
  duplicate(observation: Observation): void;
  remove(observation: Observation): void;
}

export interface ObservationGroupListProps {
  groups: readonly ObservationGroup[];
  /** The filtered observations. */
  observations: readonly Observation[];
  subcategories: readonly ObservationSubcategory[];
  lotLabels: ReadonlyMap<string, string>;
  companiesById: ReadonlyMap<string, Company>;
  groupExpanded: ReadonlyMap<string, boolean>;
  subgroupExpanded: ReadonlyMap<string, boolean>;
  onToggleGroup(key: string): void;
  onToggleSubgroup(groupKey: string, key: string): void;
  actions: ObservationRowActions;
}

function placeLine(o: Observation, lotLabels: ReadonlyMap<string, string>, companiesById: ReadonlyMap<string, Company>): string {
  const lot = o.lotId ? (lotLabels.get(o.lotId) ?? "Lot") : "Généralités";
  const company = (o.companyId ? companiesById.get(o.companyId)?.name : undefined) ?? "Sans entreprise";
  return `${lot} · ${company}`;
}

function ObservationRow({ observation: o, place, actions }: { observation: Observation; place: string; actions: ObservationRowActions }) {
  const active = actions.editedId === o.id;
  const busy = actions.reorderingId !== null || actions.statusUpdatingId !== null;
  const ownBusy = actions.reorderingId === o.id || actions.statusUpdatingId === o.id;
  const text = observationDisplayText(o);
  return (
    <li className={active ? "cv-list-row cv-list-row--observation cv-list-row--active" : "cv-list-row cv-list-row--observation"} aria-current={active ? "true" : undefined} aria-label={text}>
      <div className="cv-list-row__body">
        <strong className={o.pdfStrikethrough ? "cv-observation-text cv-observation-text--struck" : "cv-observation-text"}>{text}</strong>
        {(o.formattedText ?? "").trim() !== "" ? <div className="cv-list-row__muted">Version améliorée (IA)</div> : null}
        <div className="cv-list-row__muted">{place}</div>
        <div className="cv-observation-badges">
          <ObservationStatusBadge status={o.status} busy={actions.statusUpdatingId === o.id} disabled={busy} onClick={() => actions.openStatus(o)} />
          <span className="cv-observation-badges__priority">{observationPriorityLabel(o.priority)}</span>
        </div>
      </div>
      <div className="cv-inline-actions">
        {(["up", "down"] as const).map((direction) => {
          const tip = direction === "up" ? "Monter (Alt+↑ si en édition)" : "Descendre (Alt+↓ si en édition)";
          return (
            <button
              key={direction}
              type="button"
              className="cv-btn cv-btn--secondary cv-btn--sm"
              title={tip}
              aria-label={tip}
              disabled={ownBusy || actions.atEnd(o, direction)}
              onClick={() => actions.move(o, direction)}
            >
              {direction === "up" ? "↑" : "↓"}
            </button>
          );
        })}
        <button type="button" className="cv-btn cv-btn--secondary cv-btn--sm" onClick={() => actions.edit(o)}>
          Éditer
        </button>
        <button type="button" className="cv-btn cv-btn--secondary cv-btn--sm" onClick={() => actions.duplicate(o)}>
          Dupliquer
        </button>
        <button type="button" className="cv-btn cv-btn--danger cv-btn--sm" onClick={() => actions.remove(o)}>
          Supprimer
        </button>
      </div>
    </li>
  );
}

/** The meeting's observations by lot, each lot folding, with its subcategories folding inside it. */
export function ObservationGroupList(props: ObservationGroupListProps) {
  const { groups, observations, subcategories, lotLabels, companiesById, groupExpanded, subgroupExpanded, actions } = props;
  const rows = (list: readonly Observation[]) => (
    <ul className="cv-list cv-observation-group__root-list">
      {list.map((o) => (
        <ObservationRow key={o.id} observation={o} place={placeLine(o, lotLabels, companiesById)} actions={actions} />
      ))}
    </ul>
  );
  return (
    <div className="cv-observation-groups">
      {groups.map((group) => {
        const key = observationGroupKey(group.filter);
        const open = groupExpanded.get(key) ?? false;
        const members = observationsOfGroup(observations, group.filter);
        const { plain, subgroups } = groupBySubcategory(members, group.filter, subcategories);
        return (
          <article key={key} className="cv-card cv-observation-group" aria-label={group.title}>
            <div className="cv-observation-group__head">
              <button type="button" className="cv-observation-group__toggle" aria-expanded={open} onClick={() => props.onToggleGroup(key)}>
                <h3>{group.title}</h3>
                <span className="cv-hint">{`${group.subtitle} · ${members.length} observation(s)`}</span>
                <span className="cv-observation-group__chevron" aria-hidden="true">
                  {open ? "▾" : "▸"}
                </span>
              </button>
            </div>
            {open ? (
              <>
                {plain.length > 0 ? rows(plain) : null}
                {subgroups.map(({ subcategory, observations: list }) => {
                  const subKey = subgroupKey(key, subcategory.id);
                  const subOpen = subgroupExpanded.get(subKey) ?? false;
                  return (
                    <div key={subKey} className="cv-observation-subsection">
                      <button type="button" className="cv-observation-subsection__toggle" aria-expanded={subOpen} onClick={() => props.onToggleSubgroup(key, subKey)}>
                        <h4>{subcategory.name}</h4>
                        <span className="cv-hint">{`${list.length} élément(s)`}</span>
                        <span aria-hidden="true">{subOpen ? "▾" : "▸"}</span>
                      </button>
                      {subOpen ? rows(list) : null}
                    </div>
                  );
                })}
              </>
            ) : null}
          </article>
        );
      })}
    </div>
  );
}
