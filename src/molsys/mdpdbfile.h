// CmdPDBfile: the molecular system seen as a PDB file: the scans of a PDB
// file that need no system (model count, record tests).  The reading of the
// atoms of one model is CmdPSF_Reader::LoadPDBFile.
//
// Models are counted from 0 in file order; a model ends at a line beginning
// with "ENDMDL" (case ignored).  MODEL records play no part, so a file
// without ENDMDL lines is one model.
#ifndef TAVIR_MDPDBFILE_H
#define TAVIR_MDPDBFILE_H

#include "molsys/mdpsf.h"

class CmdString;

class CmdPDBfile : public CmdPSF
{
public:
    CmdPDBfile();
    virtual ~CmdPDBfile();

    // lines beginning with ENDMDL, or 1 when there is none; 0 (with a
    // message) when the file cannot be opened
    static int GetModelCount(const CmdString& path);
    // the line is a CRYST1 record (case ignored); no value is kept
    static bool ParseCryst(const CmdString& line);
};

#endif
