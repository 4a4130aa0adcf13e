// The sign-in page: the only page outside the frame. Offers the saved login
// where the host can confirm the user and keep protected data.

import { Eye, EyeOff } from "lucide-react";
import { useEffect, useState, type FormEvent } from "react";
import { Navigate, useLocation } from "react-router";

import { isDesktopRuntime } from "../../platform/bridge";
import { openUrl } from "../../platform/opener";
import { errorMessage, isApiError } from "../api/apiClient";
import { authService } from "../auth/authService";
import { useAuth } from "../auth/AuthProvider";
import { forgetSavedLogin, getSavedLoginEmail, isWindowsHelloAvailable, saveLogin, unlockSavedLogin } from "../auth/savedLogin";
import { APP_NAME } from "../branding";
import { LoadingState } from "../components/LoadingState";
import { getWebsiteBaseUrl } from "../config";
import { reportSignInFormShown } from "./signInFormShown";

const NOTHING_SAVED = "Aucun identifiant mémorisé pour la confirmation du système.";

/** Where the guard asked to return after the sign-in; "/" when it did not. */
function returnPath(state: unknown): string {
  const from = (state as { from?: unknown } | null)?.from;
  return typeof from === "string" && from.startsWith("/") ? from : "/";
}

export function LoginPage() {
  const { user, loading, bootstrapping, signIn } = useAuth();
  const location = useLocation();
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [errorCode, setErrorCode] = useState<string | null>(null);
  const [needsVerification, setNeedsVerification] = useState(false);
  const [resendBusy, setResendBusy] = useState(false);
  const [resendDone, setResendDone] = useState(false);
  const [showPassword, setShowPassword] = useState(false);
  const [helloAvailable, setHelloAvailable] = useState(false);
  const [rememberWithHello, setRememberWithHello] = useState(false);
  const [helloBusy, setHelloBusy] = useState(false);

  useEffect(() => {
    if (!isDesktopRuntime()) return;
    let shown = true;
    void Promise.all([isWindowsHelloAvailable(), getSavedLoginEmail()]).then(([available, savedEmail]) => {
      if (!shown) return;
      setHelloAvailable(available);
      if (savedEmail) {
        setEmail(savedEmail);
        setRememberWithHello(true);
      }
    });
    return () => {
      shown = false;
    };
  }, []);

  const formShown = !bootstrapping && !user;
  useEffect(() => (formShown ? reportSignInFormShown() : undefined), [formShown]);

  if (bootstrapping) return <LoadingState />;
  if (user) return <Navigate to={returnPath(location.state)} replace />;

  // Every new error replaces the whole earlier one, code included.
  const showError = (text: string) => {
    setError(text);
    setErrorCode(null);
  };

  const showFailure = (failure: unknown, withCode: boolean) => {
    setError(errorMessage(failure));
    const code = withCode && isApiError(failure) ? failure.code : null;
    setErrorCode(code);
    setNeedsVerification(code === "EMAIL_NOT_VERIFIED");
  };

  const submit = async (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    setError(null);
    setErrorCode(null);
    setResendDone(false);
    setNeedsVerification(false);
    const credentials = { email: email.trim(), password };
    try {
      await signIn(credentials);
    } catch (failure) {
      showFailure(failure, true);
      return;
    }
    if (!helloAvailable) return;
    // The page has already been left: a failure here is not shown.
    const keepSavedLogin = rememberWithHello ? saveLogin(credentials.email, credentials.password) : forgetSavedLogin();
    void keepSavedLogin.catch(() => undefined);
  };

  const signInWithHello = async () => {
    setError(null);
    setErrorCode(null);
    setHelloBusy(true);
    try {
      const saved = await unlockSavedLogin();
      if (!saved) {
        showError(NOTHING_SAVED);
        return;
      }
      setEmail(saved.email);
      setPassword(saved.password);
      await signIn(saved);
    } catch (failure) {
      showError(errorMessage(failure));
    } finally {
      setHelloBusy(false);
    }
  };

  const resend = async () => {
    setResendBusy(true);
    setResendDone(false);
    try {
      await authService.resendVerification(email.trim());
      setResendDone(true);
    } catch (failure) {
      showError(errorMessage(failure));
    } finally {
      setResendBusy(false);
    }
  };

  // Where no browser opens, the address stays on a line of its own so that
  // the user can select it and open the page by hand.
  const openSitePage = async (path: string, failureText: string) => {
    const address = getWebsiteBaseUrl() + path;
    try {
      await openUrl(address);
    } catch {
      showError(`${failureText}\nAdresse : ${address}`);
    }
  };

  return (
    <div className="cv-login">
      <div className="cv-login__card cv-card">
        <div className="cv-login__brand">
          <img src="/favicon.png" alt="" width={48} height={48} />
          <h1>{APP_NAME}</h1>
          <p>Connectez-vous avec votre compte Corvalinde</p>
        </div>
        <form className="cv-form" onSubmit={(event) => void submit(event)}>
          <label className="cv-field">
            Email
            <input type="email" autoComplete="username" required disabled={loading} value={email} onChange={(event) => setEmail(event.target.value)} />
          </label>
          <label className="cv-field">
            Mot de passe
            <span className="cv-field__password-wrap">
              <input
                type={showPassword ? "text" : "password"}
                autoComplete="current-password"
                required
                disabled={loading}
                value={password}
                onChange={(event) => setPassword(event.target.value)}
              />
              <button
                type="button"
                className="cv-field__password-toggle"
                disabled={loading}
                aria-label={showPassword ? "Masquer le mot de passe" : "Afficher le mot de passe"}
                aria-pressed={showPassword}
                onClick={() => setShowPassword((shownNow) => !shownNow)}
              >
                {showPassword ? <EyeOff size={18} aria-hidden="true" /> : <Eye size={18} aria-hidden="true" />}
              </button>
            </span>
          </label>
          {helloAvailable && (
            <label className="cv-checkbox">
              <input
                type="checkbox"
                checked={rememberWithHello}
                disabled={loading || helloBusy}
                onChange={(event) => setRememberWithHello(event.target.checked)}
              />
              Mémoriser mes identifiants sur ce poste
            </label>
          )}
          {error && (
            <div className="cv-form__error" role="alert">
              <p>{error}</p>
              {errorCode && <p className="cv-form__error-code">Code : {errorCode}</p>}
            </div>
          )}
          {needsVerification && (
            <div className="cv-form__hint">
              {resendDone ? (
                <p>Email de vérification renvoyé. Consultez votre boîte mail.</p>
              ) : (
                <button
                  type="button"
                  className="cv-btn cv-btn--secondary cv-btn--block"
                  disabled={resendBusy || email.trim() === ""}
                  onClick={() => void resend()}
                >
                  {resendBusy ? "Envoi…" : "Renvoyer l'email de vérification"}
                </button>
              )}
            </div>
          )}
          <button type="submit" className="cv-btn cv-btn--primary cv-btn--block" disabled={loading || helloBusy}>
            {loading ? "Connexion…" : "Se connecter"}
          </button>
          {helloAvailable && (
            <button type="button" className="cv-btn cv-btn--secondary cv-btn--block" disabled={loading || helloBusy} onClick={() => void signInWithHello()}>
              {helloBusy ? "Vérification par la confirmation du système…" : "Se connecter avec la confirmation du système"}
            </button>
          )}
          <div className="cv-login__links">
            <button
              type="button"
              className="cv-login__text-link"
              onClick={() => void openSitePage("/mot-de-passe-oublie", "Impossible d'ouvrir la page de réinitialisation du mot de passe.")}
            >
              Mot de passe oublié ?
            </button>
            <button type="button" className="cv-login__text-link" onClick={() => void openSitePage("/inscription", "Impossible d'ouvrir la page d'inscription.")}>
              Créer un compte
            </button>
          </div>
        </form>
      </div>
    </div>
  );
}
