// Card "Email": the default recipients, the templates, the signature and the
// attachment reminder, edited in a form and stored with one button.

import { useEffect, useState } from "react";

import type { AppSettings } from "../data/repositories/settingsRepository";
import { joinAddressList, splitAddressList } from "./addressList";
import { SectionNotices, SettingCheckbox } from "./SectionNotices";
import { useSettingsSection } from "./useSettingsSection";

const TOKENS = ["{{projectName}}", "{{meetingNumber}}", "{{meetingDateLong}}", "{{nextMeetingInfo}}", "{{summonedList}}", "{{signature}}"];

interface AddressTexts {
  to: string;
  cc: string;
  bcc: string;
}

export function MailSettingsSection() {
  const section = useSettingsSection("Paramètres email enregistrés (synchronisés avec le compte).");
  const { settings, saving } = section;
  const [addresses, setAddresses] = useState<AddressTexts | null>(null);

  // The address texts are made once, from the row read when the section opens.
  useEffect(() => {
    if (settings && addresses === null) {
      setAddresses({ to: joinAddressList(settings.mailDefaultTo), cc: joinAddressList(settings.mailDefaultCc), bcc: joinAddressList(settings.mailDefaultBcc) });
    }
  }, [settings, addresses]);

  if (!settings || !addresses) return <p className="cv-hint">Chargement des paramètres email…</p>;

  const edit = (patch: Partial<AppSettings>) => section.editCopy(patch);
  const editAddress = (field: keyof AddressTexts) => (event: { target: { value: string } }) => setAddresses({ ...addresses, [field]: event.target.value });
  const store = () =>
    void section.save({
      mailSubjectTemplate: settings.mailSubjectTemplate,
      mailBodyTemplate: settings.mailBodyTemplate,
      mailSignature: settings.mailSignature,
      mailDefaultTo: splitAddressList(addresses.to),
      mailDefaultCc: splitAddressList(addresses.cc),
      mailDefaultBcc: splitAddressList(addresses.bcc),
      mailAttachPdfByDefault: settings.mailAttachPdfByDefault,
    });

  return (
    <div className="cv-form">
      <p className="cv-hint">{`Jetons disponibles : ${TOKENS.join(", ")}.`}</p>
      <label className="cv-field">
        Destinataires par défaut (À)
        <input type="text" placeholder="email@..." value={addresses.to} onChange={editAddress("to")} />
      </label>
      <div className="cv-form-row">
        <label className="cv-field">
          Cc par défaut
          <input type="text" value={addresses.cc} onChange={editAddress("cc")} />
        </label>
        <label className="cv-field">
          Cci par défaut
          <input type="text" value={addresses.bcc} onChange={editAddress("bcc")} />
        </label>
      </div>
      <label className="cv-field">
        Modèle d'objet
        <input type="text" value={settings.mailSubjectTemplate} onChange={(event) => edit({ mailSubjectTemplate: event.target.value })} />
      </label>
      <label className="cv-field">
        Modèle de corps
        <textarea rows={8} value={settings.mailBodyTemplate} onChange={(event) => edit({ mailBodyTemplate: event.target.value })} />
      </label>
      <label className="cv-field">
        Signature
        <textarea rows={3} value={settings.mailSignature} onChange={(event) => edit({ mailSignature: event.target.value })} />
      </label>
      <SettingCheckbox label="Rappel pièce jointe PDF dans le modèle" checked={settings.mailAttachPdfByDefault} disabled={false} onChange={(checked) => edit({ mailAttachPdfByDefault: checked })} />
      <div className="cv-form-actions">
        <button type="button" className="cv-btn cv-btn--primary" disabled={saving} onClick={store}>
          {saving ? "Enregistrement…" : "Enregistrer les paramètres email"}
        </button>
      </div>
      <SectionNotices message={section.message} error={section.error} />
    </div>
  );
}
