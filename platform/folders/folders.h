// The folders of the program on Linux, after the XDG base directories.
//
//   app data = app config: $XDG_DATA_HOME/fr.corvalinde.desktop  (account databases and files)
//   local data:            $XDG_STATE_HOME/fr.corvalinde.desktop (salt.txt, web view storage)
//   older vault file:      $XDG_DATA_HOME/fr.corvalinde.desktopvault.hold (beside the folder)
//   window state:          $XDG_CONFIG_HOME/fr.corvalinde.desktop/.window-state.json
//   the program's modules: beside the program (the image module, web-process/)
//   the user's documents:  XDG_DOCUMENTS_DIR of $XDG_CONFIG_HOME/user-dirs.dirs, else $HOME
//
// Every service and command resolves its folders here, so tests isolate the
// program by pointing the three XDG variables at a temporary folder.
#pragma once

#include <filesystem>

#include "platform/common/result.h"

namespace corvalinde::folders {

namespace fs = std::filesystem;

// Each resolves from the environment on every call (cheap) and fails only
// when neither the XDG variable nor HOME is set to an absolute path.
Result<fs::path> AppData();      // also the application configuration folder
Result<fs::path> LocalData();
Result<fs::path> VaultFile();
Result<fs::path> WindowStateFile();
Result<fs::path> WebviewData();

// The user's documents folder (where file dialogs open): the documents
// folder named in user-dirs.dirs when it exists, else the home folder.
// Fails when HOME is not an absolute path.
Result<fs::path> UserDocuments();

// The folder of the running program; fails when /proc/self/exe cannot be read.
Result<fs::path> ProgramFolder();

}  // namespace corvalinde::folders
