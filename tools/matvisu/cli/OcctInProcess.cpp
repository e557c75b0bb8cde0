// The module's entry linked into the program itself, for a program that
// links Open CASCADE anyway (the STEP fuzz target): ModelFiles reads STEP
// files as the command does, without a module to open.
#include "cli/OcctModule.h"

namespace matvisu {

const OcctModule *OpenOcctModule(std::string &) {
  return matvisu_occt_module(kOcctModuleVersion);
}

} // namespace matvisu
