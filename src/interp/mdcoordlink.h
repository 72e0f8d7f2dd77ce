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
// or loaded engine; beside an engine read from a setup file that has met
// no system read after it, or beside a system read without coordinates,
// the engine; else the system read last.  An analysis, which only reads
// frames, has both copies put back as they were before it.
//
// The dispatcher calls Before and After around every command on every
// process with the same data, so that all take the same decisions (what
// changed is agreed among them, and the engine's positions are gathered to
// every process before they go to the system).  The comparisons run after
// every command, also on systems of many thousand atoms: copies are taken
// only while the two are paired, and only of a side that changed.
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
    // one side's coordinates (Angstrom, 3 per atom in the system's order)
    // and cell
    struct tcopy_ {
        std::vector<double> x;
        CmdCrystalUnit cell;
        bool held = false;
    };
    static void TakeSystem(tcopy_* s, const CmdPSF* psf);
    static bool SystemDiffers(const tcopy_& s, const CmdPSF* psf);
    static void TakeEngine(tcopy_* s, const CmdCore* core);
    // on every process alike
    static bool EngineDiffers(const tcopy_& s, const CmdCore* core);

    void PutBack();
    // which way the copies go: 1 engine to system, -1 system to engine, 0 none
    // (waits: the system was read beside an engine waiting for it)
    int Direction(const CmdPSF* psf, bool newEngine, bool newSystem, bool waits, bool engineChanged,
                  bool systemChanged) const;
    void NoteOwnLists(const CmdPSF* psf, const CmdCore* core);

    tcopy_ m_sys, m_eng;              // after the command before, while paired
    tcopy_ m_sysBefore, m_engBefore;  // before an analysis
    const CmdPSF* m_psfBefore = nullptr;
    unsigned long m_versionBefore = 0, m_serialBefore = 0;

    const CmdPSF* m_psf = nullptr;  // the system and engine after the command before
    unsigned long m_version = 0;    // its topology version
    unsigned long m_serial = 0;     // the engine's serial
    bool m_matched = false;         // their atoms matched then
    // the engine, read from a setup file, has met no system read after it
    // (the first one takes the engine's coordinates)
    bool m_waiting = false;
    unsigned long m_notedSerial = 0;        // the engine told of its own lists
    std::vector<unsigned long> m_listsKey;  // the pairing and list lengths last compared
};

#endif
