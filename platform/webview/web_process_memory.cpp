// The memory of the web process (see web_process_memory.h).
#include "platform/webview/web_process_memory.h"

#include <cstdlib>

namespace corvalinde {

void SetWebProcessMemoryOptions() { setenv("JSC_thresholdForOptimizeAfterWarmUp", "10000", /*overwrite=*/0); }

}  // namespace corvalinde
