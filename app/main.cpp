// hvconv: converts every database named in HVLPRO.DAT, in the current
// directory, from release 2.X or 3.X to the current record layouts.
#include "app/main_procedure.h"

int main(int argc, char** argv) { hv::app::hvconvMain(argc, argv); }
