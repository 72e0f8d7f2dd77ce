// The query command tell: its options, the procedures its subcommands
// share, and the subcommands (counts and identities in cmd_tell.cpp,
// geometry in cmd_tell_geom.cpp, cell, files and run in cmd_tell_run.cpp).
//
// Every subcommand answers one question and publishes the answer as plain
// script variables; a failing subcommand publishes nothing.
#ifndef TAVIR_CMD_TELL_H
#define TAVIR_CMD_TELL_H

#include <utility>
#include <vector>

#include "base/mdstring.h"
#include "molsys/mdatomgroup.h"
#include "molsys/mdpsf_residue.h"
#include "numeric/mdxyzcoord.h"

// The words of one tell entry.
struct ttellopts_ {
    CmdString sub;             // subcommand word
    CmdString index;           // index word (positional or id=)
    bool indexkey = false;     // the index came by id=, which takes only a whole number
    CmdString select{"ALL"};   // atom selection
    double cutoff = 0.0;       // Angstrom: contact searches
    double gridsize = 0.5;     // Angstrom: volume grid
    double rprobe = 1.4;       // Angstrom: probe radius of the volume
    bool abv = false;          // one-letter residue codes in sequence
    CmdString file;            // nmodel, istep
    long nstep = 0;            // steps of trjsize
    bool masscenter = false;   // residue searches by mass centre
    CmdXYZCoord center;        // point of farres and closeres, Angstrom
};

namespace tellq {

// ---------------------------------------------------- shared procedures
// The system check and the selection group; false (reported) when either fails.
bool Select(const ttellopts_& o, CmdPSF_AtomGroup* g);
// The index word as a leading integer, 0 when there is none.
int Index(const ttellopts_& o);
// The selection's segments and its residues in walk order (segment,
// residue within it).
struct twalk_ {
    std::vector<CmdPSF_Segment> segs;
    std::vector<std::pair<int, int>> res;
    const CmdPSF_Residue& at(size_t k) const { return segs[(size_t)res[k].first].m_residues[(size_t)res[k].second]; }
};
void Walk(const CmdPSF_AtomGroup& g, twalk_* w);
// The engine's coordinates and cell into the system, when it holds as many atoms.
void RefreshFromEngine();
void Pub(const char* name, double v);
void Pub(const char* name, int v);
void Pub(const char* name, long v);
void Pub(const char* name, const CmdString& v);
void Pub(const char* name, const char* v);

// ------------------------------------------------------------ geometry
bool Size(const ttellopts_& o);
bool Center(const ttellopts_& o);
bool MassCenter(const ttellopts_& o);
bool ChargeCenter(const ttellopts_& o);
bool Orient(const ttellopts_& o);
bool FarRes(const ttellopts_& o);
bool FarOutBoxRes(const ttellopts_& o);
bool CloseRes(const ttellopts_& o);
bool Volume(const ttellopts_& o);
bool Contacts(const ttellopts_& o);
bool ContactsAmong(const ttellopts_& o);

// ------------------------------------------------ cell, files and run
bool Box(const ttellopts_& o);
bool BestFFT(const ttellopts_& o);
bool Density(const ttellopts_& o);
bool MsfInfo(const ttellopts_& o);
bool UnknownResidue(const ttellopts_& o);
bool NModel(const ttellopts_& o);
bool IStep(const ttellopts_& o);
bool TrjSize(const ttellopts_& o);
bool FFInfo(const ttellopts_& o);
bool LogFileName(const ttellopts_& o);
bool ProcessId(const ttellopts_& o);
bool Potential(const ttellopts_& o);

}  // namespace tellq

#endif
