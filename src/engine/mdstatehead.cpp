// Head of a state block.
#include "engine/mdstatehead.h"

#include <cmath>
#include <strings.h>

#include "base/mdsysutility.h"

bool ReadStateHead(FILE* fp, tmdstatehead_* head)
{
    char magic[9] = {0};
    if (!fp || std::fread(magic, 1, 8, fp) != 8) {
        CsysUtility::logpfs("* failed to locate TAVIR restart file marker!!\n");
        return false;
    }
    if (strncasecmp(magic, "TAVIRRST", 8) != 0) {
        for (char& c : magic)
            if (c != 0 && (c < 32 || c > 126)) c = '?';
        CsysUtility::logpfs("This file is not a valid TAVIR restart file \"%s\"!!\n", magic);
        return false;
    }
    double stamp = 0.0;
    if (std::fread(&stamp, sizeof(double), 1, fp) != 1) {
        CsysUtility::logpfs("* failed to read machine marker on loading state!!\n");
        return false;
    }
    head->swap = false;
    if (!(std::fabs(stamp - 2.0) < 0.001)) {
        CsysUtility::swap8_aligned(&stamp, 1);
        if (!(std::fabs(stamp - 2.0) < 0.001)) {
            CsysUtility::logpfs("something went wrong, no proper machine stamp found!!\n");
            return false;
        }
        head->swap = true;
    }
    if (!CsysUtility::fread(&head->natoms, 1, fp, head->swap, "natoms")) return false;
    if (!CsysUtility::fread(&head->curstep, 1, fp, head->swap, "curstep")) return false;
    if (!CsysUtility::fread(&head->stepstart, 1, fp, head->swap, "stepstart")) return false;
    if (head->natoms < 0) {
        CsysUtility::logpfs("** invalid atom count %d in state file\n", head->natoms);
        return false;
    }
    if (!std::isfinite(head->curstep) || !std::isfinite(head->stepstart)) {
        CsysUtility::logpfs("** invalid step in state file\n");
        return false;
    }
    return true;
}

bool WriteFileMagicAndStamp(FILE* fp, const char magic[8])
{
    if (std::fwrite(magic, 1, 8, fp) != 8) {
        CsysUtility::logpfs("* failed to write TAVIR restart file marker!!\n");
        return false;
    }
    const double stamp = 2.0;
    if (std::fwrite(&stamp, sizeof(double), 1, fp) != 1) {
        CsysUtility::logpfs("* failed to write machine marker!!\n");
        return false;
    }
    return true;
}
