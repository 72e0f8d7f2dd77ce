// What the readers of CHARMM force-field files read of a line (see
// dazuro_charmmread.h).
#include "forcefield/dazuro_charmmread.h"

namespace charmmread {

namespace {
size_t readPart(const char* line) { return CmdTxtFile::PartBefore(line, "!#", "*"); }
}  // namespace

const CmdTxtFile::treadrule_ kReadRule = {readPart, false, "titles (lines beginning with *) and comments (after ! "
                                                           "or #)"};

}  // namespace charmmread
