// The process entry: hands the main thread to the start-up. The main thread keeps the
// process's own name (naming it would rename the process for ps and pgrep).
#include "program/startup.h"

int main(int argc, char** argv) { return vy::desktop::run(argc, argv); }
