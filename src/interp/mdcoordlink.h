// CmdCoordLink: the one rule by which the molecular system (g_psf) and the
// MD engine (g_core) share what both hold: the coordinates and the cell,
// the reference sets REF1 and REF2, the masses, charges, weights,
// frictions and fixed flags of the atoms, the image groups, the SHAKE
// pairs, and the restraint and reaction-coordinate lists (their
// definitions: the engine's steering progress stays the engine's).
//
// While the engine's atoms are the system's (CmdCore::MatchesAtoms: the same
// atoms in the same order; bonded terms, restraints and reaction
// coordinates take no part), the two copies are equal between commands, bit
// for bit.  After every command the link compares each side with what it
// held after the command before: the side that changed goes to the other
// (both changed: the engine's, the last thing a command computed).  A new
// pairing settles which side stands: a newly made or loaded engine; beside
// an engine read from a setup file that has met no system read after it,
// or beside a system read without coordinates, the engine; else the system
// read last.  An analysis, which only reads frames, has both copies of the
// coordinates and cell put back as they were before it.  The SHAKE pairs
// go only from an engine that stands to the system (an engine takes them
// when it is built): pairs of the system that are not the engine's make
// runmd refuse (cmdutil::RefuseShakeApart).
//
// The dispatcher calls Before and After around every command on every
// process with the same data, so that all take the same decisions (what
// changed is agreed among them, and the engine's positions are gathered to
// every process before they go to the system).  A command that changes
// neither side (LINK_KEEPS: set, echo, calc, ...) costs nothing.  After any
// other the link reads the change counts of both sides first (the
// system's of its coordinates and cell, of its other data and of its
// atoms' names: CmdPSF::GetCoordVersion, GetSharedVersion,
// GetNamesVersion; the engine's of its positions and cell and of each
// other datum: CmdCore::CoordVersion, SharedVersion); only what a moved
// count names is compared with the copies of the command before, and the
// atoms are matched again only when a side or its names changed.  A
// command that changes nothing thus costs a few comparisons of numbers,
// and no process waits for another: every process runs every command and
// its counts move alike.  With TAVIR_CHECK_LINK in the environment the
// link compares everything after every command, and a command listed as
// changing nothing that changed something, or a change that a side did
// not count (a writer that does not count), is reported with a
// "** link check:" line.
#ifndef TAVIR_MDCOORDLINK_H
#define TAVIR_MDCOORDLINK_H

#include <array>
#include <vector>

#include "base/mdstring.h"
#include "engine/mdcore.h"
#include "molsys/mdpsf.h"
#include "numeric/mdcrystalunit.h"

// what a command does with the data of the system and the engine
enum tlinkuse_ {
    LINK_WRITES,    // may change either side
    LINK_ANALYSIS,  // reads trajectory frames: coordinates and cells put back
    LINK_KEEPS      // changes neither side
};

class CmdCoordLink {
public:
    // Before a command; an analysis has both copies recorded.
    void Before(int use);
    // After the command (named in the check's lines), also one that
    // failed: an analysis's copies put back, then the rule above.
    void After(int use, const char* command);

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
    // CmdCore::MatchesAtoms, asked again only when the engine, the
    // system, its names or the masses of either (which stand for the names
    // of an engine read from a setup file) changed
    bool Pairs(const CmdPSF* psf, const CmdCore* core);
    // which way the copies go: 1 engine to system, -1 system to engine, 0 none
    // (waits: the system was read beside an engine waiting for it)
    int Direction(const CmdPSF* psf, bool newEngine, bool newSystem, bool waits, bool engineChanged,
                  bool systemChanged) const;
    // The other data (tshared_); stand: the side that stands at a new
    // pairing (1 engine, -1 system, 0 none: each datum goes the way it
    // changed).
    void LinkShared(CmdPSF* psf, CmdCore* core, int stand);
    // the SHAKE pairs of an engine that stands, into the system
    static void TakeEngineShake(CmdPSF* psf, const CmdCore* core);
    // The restraint and reaction-coordinate lists, as the other data: at a
    // new pairing the side that stands gives its lists to the other (said
    // when they differed), else the side whose definitions changed
    // (a declaration, a removal, steering settings; a reference a
    // restraint took in an evaluation) gives them.  The engine keeps its
    // steering progress and open reports; the system takes definitions.
    void LinkLists(CmdPSF* psf, CmdCore* core, int stand);
    // the check: a change seen after a command listed as changing nothing,
    // or a datum the engine changed without counting it
    void Seen(const char* what);
    // the check: what changed while its count did not (a writer that does
    // not count), as "engine's ..." or "system's ..."
    void Uncounted(const char* what) const;

    tcopy_ m_sys, m_eng;              // after the command before, while paired
    tcopy_ m_sysBefore, m_engBefore;  // before an analysis
    CmdCore::tliststate_ m_listsBefore;  // what the engine's lists were built from then
    const CmdPSF* m_psfBefore = nullptr;
    unsigned long m_versionBefore = 0, m_serialBefore = 0;

    // each other datum as both sides held it after the command before,
    // while paired, and the engine's count of its changes then
    struct tshared_copy_ {
        std::vector<double> agreed;
        unsigned long version = 0;
        bool held = false;
    };
    tshared_copy_ m_shared[SHARED_SHAKE];
    std::vector<double> m_scratchSys, m_scratchEng;

    const CmdPSF* m_psf = nullptr;  // the system and engine after the command before
    unsigned long m_version = 0;    // its topology version
    unsigned long m_serial = 0;     // the engine's serial
    bool m_matched = false;         // their atoms matched then
    // the counts of the system's coordinates and cell and of its other
    // data, and of the engine's coordinates and cell, while paired
    unsigned long m_sysCrd = 0, m_sysShared = 0, m_engCrd = 0;
    // the engine's serial and atom count, the system's topology, names
    // and data counts and the engine's count of its masses when the
    // pairing was last asked, and the answer
    using tpairkey_ = std::array<unsigned long, 6>;
    tpairkey_ m_pairKey{};
    bool m_pairs = false, m_pairsHeld = false;
    // the engine, read from a setup file, has met no system read after it
    // (the first one takes the engine's coordinates)
    bool m_waiting = false;
    // the definitions of the restraints [0] and reaction coordinates [1]
    // both sides held after the command before, while paired, and the
    // counts of both sides' lists then
    struct tlists_copy_ {
        std::vector<double> agreed[2];
        unsigned long sysVersion = 0, engVersion = 0;
        bool held = false;
    };
    tlists_copy_ m_lists;
    // the check's report of the command under way
    bool m_check = false;     // TAVIR_CHECK_LINK
    bool m_checking = false;  // and the command is listed as changing nothing
    const char* m_command = "";
};

#endif
