// CmdCoordLink: the one rule by which the molecular system (g_psf) and the
// MD engine (g_core) share their coordinates and cell.
//
// While the engine's atoms are the system's (CmdCore::MatchesAtoms: the same
// atoms in the same order; bonded terms, restraints and reaction
// coordinates take no part), the two copies are equal between commands, bit
// for bit.  After every command the link compares each side with what it
// held after the command before: the side that changed goes to the other
// (coordinates and cell; both changed: the engine's, the last thing a
// command computed).  A new pairing settles which side stands: a newly made
// or loaded engine; beside an engine read from a setup file that no system
// has met yet, or beside a system read without coordinates, the engine; else
// the system read last.  An analysis, which only reads frames, has both
// copies put back as they were before it.
//
// The dispatcher calls Before and After around every command on every
// process with the same data, so that all take the same decisions (what
// changed is agreed among them, and the engine's positions are gathered to
// every process before they go to the system).
#ifndef TAVIR_MDCOORDLINK_H
#define TAVIR_MDCOORDLINK_H

#include <vector>

#include "numeric/mdcrystalunit.h"

class CmdCore;
class CmdPSF;

class CmdCoordLink {
public:
    // Before a command; an analysis has both copies recorded.
    void Before(bool analysis);
    // After a command, also one that failed: an analysis's copies put back,
    // then the rule above.
    void After(bool analysis);

private:
    // one side's coordinates (Angstrom; the engine's in its own order) and
    // cell
    struct tcopy_ {
        std::vector<double> x;
        CmdCrystalUnit cell;
        bool held = false;
        void Take(const double* p, int n, const CmdCrystalUnit& c);
        bool Differs(const double* p, int n, const CmdCrystalUnit& c) const;
    };
    static void TakeSystem(tcopy_* s, const CmdPSF* psf);
    static bool SystemDiffers(const tcopy_& s, const CmdPSF* psf);
    static void TakeEngine(tcopy_* s, const CmdCore* core);
    static bool EngineDiffers(const tcopy_& s, const CmdCore* core);

    void PutBack();
    // which way the copies go: 1 engine to system, -1 system to engine, 0 none
    int Direction(CmdPSF* psf, CmdCore* core, bool newEngine, bool newSystem);
    void Record(const CmdPSF* psf, const CmdCore* core, bool matched);
    void NoteOwnLists(const CmdPSF* psf, const CmdCore* core);

    tcopy_ m_sys, m_eng;            // after the command before
    tcopy_ m_sysBefore, m_engBefore;  // before an analysis
    const CmdPSF* m_psfBefore = nullptr;
    unsigned long m_versionBefore = 0, m_serialBefore = 0;

    const CmdPSF* m_psf = nullptr;  // the system and engine of the last record
    unsigned long m_version = 0;    // its topology version
    unsigned long m_serial = 0;     // the engine's serial
    bool m_matched = false;         // their atoms matched then
    bool m_attached = false;        // this engine has met a system with its atoms
    unsigned long m_notedSerial = 0, m_notedVersion = 0;  // the pairing told of its own lists
};

#endif
