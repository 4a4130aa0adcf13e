// The memory of the web process that WebKit starts for the window's page,
// set through the environment it inherits from the program.
#pragma once

namespace corvalinde {

// How often a function or loop of the page must run before JavaScriptCore
// compiles it with its optimising compiler: ten times its default. The code
// that runs from the start to the home page then stays with the faster
// compilers, whose output and work take far less memory (about 10 MB less at
// the home page); code that keeps running (a long loop, a large export)
// still reaches the optimising compiler, a little later. An environment that
// already sets it keeps its own value. Call first thing in main, before any
// thread starts and before WebKit starts its processes.
void SetWebProcessMemoryOptions();

}  // namespace corvalinde
