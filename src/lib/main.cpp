// The program's entry.
#include "src/lib/app.h"

int main(int argc, char** argv) { return corvalinde::app_main(argc, argv); }
