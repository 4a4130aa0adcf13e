// The page's first script, a module of its own that the page loads ahead of
// the main module: it asks the credential store for the stored sign-in at
// once, so that the answer comes while React and the first screen are still
// being fetched and parsed.

import { startStoredSignInLookup } from "./shell/auth/storedSignInLookup";

startStoredSignInLookup();
