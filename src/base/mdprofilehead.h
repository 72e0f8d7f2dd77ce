#pragma once
// The head of the binary profile layout, shared by energy profiles and the
// binary steering reports: the marker "TAVIRENE", a machine stamp (a reader
// of the other byte order sees it reversed), the column count and each
// column name as a length and its bytes.  Every reader (the continuation of
// an energy profile or of a steering report, termpeek) takes the marker as
// it stands, upper case: a file whose marker differs in case is no profile.
#include <cstdio>
#include <vector>

#include "base/mdstring.h"

namespace profilehead {

extern const char kMagic[8];
const int kStamp = 2;

// Writes the head with these column names at the position of fp; false
// after a message naming what could not be written.
bool Write(FILE* fp, const std::vector<CmdString>& names);

}  // namespace profilehead
