// CmdPSF_Reader and CmdPSF_Writer: the file formats of the molecular system.
//
// A reader fills a system from a CHARMM PSF or CRD file, a PDB file or the
// own MSF topology text; a writer writes a system out in those formats.
// Both work on a system they are given and keep nothing of it, so each is
// made where a file is read or written: CmdPSF_Reader(psf).LoadCharmmCrd(path,
// false), CmdPSF_Writer(psf).WriteCharmmCrd(path).
//
// Units: Angstrom, amu, e.
#ifndef TAVIR_MDPSF_FILES_H
#define TAVIR_MDPSF_FILES_H

#include <cstdio>
#include <optional>
#include <vector>

#include "numeric/mdxyzcoord.h"

class CdaZuro;
class CmdPSF;
class CmdPSF_AtomGroup;
class CmdString;
struct tshake_settings_;

class CmdPSF_Reader
{
public:
    explicit CmdPSF_Reader(CmdPSF& psf);
    virtual ~CmdPSF_Reader();

    // ------------------------------------------------------------- readers
    // Each empties the atom list (the PSF and MSF readers also the term
    // lists) and fills it from the file; other members stay.  False, with a
    // message, on any failure; what was read before it stays, and the
    // caller discards the system.
    // CHARMM PSF, standard or extended layout, numeric type codes or X-PLOR
    // type names, both resolved through the force field ff (required).
    bool LoadCharmmPSF(const char* path, const CdaZuro* ff);
    // CHARMM CRD: names, residue numbers, segments, positions and the
    // weighting column; a summary in the log when asked
    bool LoadCharmmCrd(const char* path, bool summary);
    // PDB ATOM/HETATM records of model `model` (from 0)
    bool LoadPDBFile(const CmdString& path, bool summary, int model);
    // own MSF topology text file; the SHAKE settings it keeps go to
    // *shake (left empty for a file without them).  Its record of patches
    // is checked against the system read and the force field ff; without
    // one what ff would tell is left for the commands that use the record
    // (each record keeps its line until then).
    bool LoadTavirMSF(const char* path, std::optional<tshake_settings_>* shake = nullptr, CdaZuro* ff = nullptr);
    // positions (and weighting) of the existing atoms from a CHARMM CRD file
    bool LoadCoordinatesCharmmFmt(const char* path);

private:
    CmdPSF& m_psf;
    // positions and weighting of one complete CHARMM CRD block
    bool commitCrdBlock(const CmdPSF& block);
    // the MSF file's sections, before its record of patches is checked
    bool readTavirMSF_(const char* path, std::optional<tshake_settings_>* shake);
};

class CmdPSF_Writer
{
public:
    explicit CmdPSF_Writer(const CmdPSF& psf);
    virtual ~CmdPSF_Writer();

    // ----------------------------------- structure and coordinate writers
    // Only the output process writes; the others return true at once.  A
    // failed open, write or close is reported and gives false.
    // the SHAKE settings, when given, are kept beside the pairs
    bool WriteTavirMSF(const CmdString& path, const CdaZuro* ff, const tshake_settings_* shake = nullptr) const;
    bool WriteCharmmPSF(const CmdString& path, const CdaZuro* ff) const;
    int printpsf(FILE* fp) const;
    bool WriteCharmmCrd(const CmdString& path) const;
    bool WriteCoordPDB(const CmdString& path) const;
    // the system, then one marker atom per point: segment and residue
    // "DUM", atom name markerName, residue number its 1-based position, in
    // the records of the system's atoms (what a viewer shows of a grid)
    bool WriteCoordPDB(const CmdString& path, const std::vector<CmdXYZCoord>& markers,
                       const char* markerName) const;
    // the atoms of a group, in group order, numbered 1, 2, ...; an empty
    // group gives false
    bool WriteCharmmCrd(const CmdString& path, const CmdPSF_AtomGroup& group) const;
    bool WriteCoordPDB(const CmdString& path, const CmdPSF_AtomGroup& group) const;
    // "x y z" per atom ("%g", Angstrom) from 3 reals per atom, no header; the
    // file is replaced only when everything was written (mdpsf_textfiles.cpp)
    static bool WriteXYZText(const CmdString& path, const std::vector<double>& xyz);

private:
    const CmdPSF& m_psf;
};

#endif
