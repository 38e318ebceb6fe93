// kelvane2: the desktop program.
#include "Kelvane.Program.h"

int main(int argc, char** argv) { return kelvane::RunKelvane2(argc, argv); }
