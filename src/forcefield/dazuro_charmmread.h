// What the readers of CHARMM force-field files (topology, parameters,
// stream files) read of a line: titles ("*" lines) and comments (after "!"
// or "#") are not read and may hold any bytes (an author's name in
// Latin-1); everything else holds ASCII only, and a byte outside it fails
// the reading naming the line.
#ifndef TAVIR_DAZURO_CHARMMREAD_H
#define TAVIR_DAZURO_CHARMMREAD_H

#include "base/mdtxtfile.h"

namespace charmmread {

extern const CmdTxtFile::treadrule_ kReadRule;

}  // namespace charmmread

#endif
