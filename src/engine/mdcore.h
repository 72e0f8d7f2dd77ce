// CmdCore: the molecular-dynamics engine.  The interpreter keeps the current
// one in g_core and deletes it when it is replaced or released.
//
// Life of an engine.  A new engine is empty.  InitSystem fills it from the
// molecular system and the force field (per-atom arrays, cell, index lists,
// bonded tables): the engine is initialised.  BuildMDSystem prepares it for
// energies and runs: the engine is built (IsBuilt).  Energies, minimisation
// and dynamics run only on a built engine.  A second InitSystem releases
// everything and starts again.
//
// Settings.  The engine keeps no pointer to and no copy of the run-control
// parameters: every operation that reads them takes them as its first
// argument, `const CmdCtrlPara& cp`, read at the time of the call (the
// commands pass g_mdcp).  The engine reads no global of the interpreter
// (g_mdcp, g_psf, g_ffPara, g_core, g_varl); the molecular system and the
// force field come as arguments, results go back as return values and
// members.  Operations added later follow the same rule.
//
// Parts.  The engine hands its work to parts that own their state: the
// per-atom state m_atoms (engine/mdatomstate.h), the energy terms m_energy
// (engine/mdenergyeval.h), the integrators (engine/mdintegrator.h, one
// class per kind) and the run driver (engine/mdrundriver.h).  The members
// and operations of the engine keep their names as forwards to them.
//
// Arrays.  Per-atom arrays are flat and contiguous, indexed by the internal
// atom index; 3-vectors are interleaved (atom i at 3i, 3i+1, 3i+2).  m_x is
// one block of 9n doubles: positions (A), then m_grad (dE/dx, kcal/mol/A),
// then m_gradimg (the gradient on image atoms filed under their primary
// atom); tavir_mt keeps T slices of each gradient, one per thread, folded
// into the first before serial code reads them (T = 1 in tavir).  The
// internal order starts equal to the topology order; a later resort or
// parallel division permutes it and keeps m_listsO2N (topology -> internal)
// and m_listsN2O (internal -> topology) current.  m_fric and
// m_ScalFacRanForce stay in topology order.
//
// Energy terms.  m_ene holds 56 slots with present flags m_bene (names:
// getEneTermName); both belong to the energy part m_energy
// (engine/mdenergyeval.h), which runs DoEnergy.  DoEnergy clears the
// values, calls every term, each of
// which adds its energy to its slot and sets the flag, and sums the present
// slots 2..28 into "Potential" (slot 29).  A new term kind gets its slot
// filled inside DoEnergyInternalTerms (terms of the atom range of this
// process) or DoEnergy (terms over all atoms), under its own timer, and is
// skipped by its beneskip flag when it has one.  Kernels live in src/force/
// and take flat arrays (positions, gradients, index maps), never the engine.
#ifndef TAVIR_MDCORE_H
#define TAVIR_MDCORE_H

#include <array>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "base/mdpsf_typename.h"
#include "base/mdstring.h"
#include "base/mpiutility.h"
#include "engine/mdatomstate.h"
#include "engine/mdcoupling.h"
#include "engine/mddivisionstate.h"
#include "engine/mdlistreference.h"
#include "engine/mddomaindecompose.h"
#include "engine/mdenefile.h"
#include "engine/mdenergyeval.h"
#include "engine/mdexchange.h"
#include "engine/mdlambdadyn.h"
#include "engine/mdshake.h"
#include "force/mdbondterms.h"
#include "force/mdimageatoms.h"
#include "force/mdnonbond.h"
#include "force/mdpme.h"
#include "molsys/mdatomgroup.h"
#include "molsys/mdbondgraph.h"
#include "molsys/mdcouplingnose.h"
#include "molsys/mdreactcoord.h"
#include "numeric/mdcore_records.h"
#include "numeric/mdcrystalunit.h"
#include "numeric/mdcubicgrids.h"
#include "base/mdrandom.h"
#include "engine/mdeneterms.h"

class CmdPSF;
class CdaZuro;
class CmdCtrlPara;

// Energy slots of m_ene (ENE_*): the term table of engine/mdeneterms.h.

// The bonded terms of a system as sets, kind by kind (bonds, angles,
// dihedrals, impropers, cross terms): the number of terms and an order-free
// hash of their atom indices, a bond, angle or dihedral and its reverse
// being one term.  Equal prints: the same terms, in whatever order the
// lists hold them.
struct tmdcore_termprint_ {
    long count[5] = {0, 0, 0, 0, 0};
    unsigned long long hash[5] = {0, 0, 0, 0, 0};
};

// The trajectory writer sits above the engine: the command layer that owns
// it fills these hooks (each may stay empty: no trajectory is written).
struct tmdcore_trjout_ {
    // the output name, the step of the run's start and the steps per file
    // (<= 0: one file)
    std::function<void(const CmdString& name, long step, int interval)> setname;
    // writes the frame of step when one is due (the writer tests cp.frqtrj);
    // dt: time step in ps (0 for a minimization); false after a message
    std::function<bool(const CmdCtrlPara& cp, long step, double dt)> write;
    // closes the open file; false after a message
    std::function<bool()> close;
    // a resumed run whose first frame is at step can continue the file
    // (reads only); false after a message
    std::function<bool(const CmdCtrlPara& cp, long step, int natoms)> cancontinue;
    // the file holds every frame written (what is buffered written out):
    // false after a message when frames were lost or cannot be written
    std::function<bool()> whole;
    // a stage can append its frames to the file the stage before left open
    // (same format; a CHARMM DCD file of another interval or time step is
    // given up here, after a line, and started anew); false after a message
    std::function<bool(const CmdCtrlPara& cp)> canappend;
    // the name of the file the writer has open, or holds for the next stage
    // that names it (empty: none)
    std::function<CmdString()> openname;
};

class CmdCore {
public:
    CmdCore();
    virtual ~CmdCore();

    // ------------------------------------------------- construction and life
    // Fills the engine from the system and the force field (releasing what
    // it held); psf may gain image groups built from its bonds when it has
    // none.  False, with a message, for a null system, an empty one ("No
    // enough memory for mdCore") or bonded terms that cannot be packed.
    bool InitSystem(CmdPSF* psf, const CdaZuro* ff, const CmdCtrlPara& cp);
    // (Re)allocates every per-atom array for n atoms; false for n < 1.
    bool AllocateMemBasic(int n);
    // Frees every per-atom array; member objects keep their contents.
    void Release();
    // Prepares an initialised engine for energies and runs; false, with a
    // message, when it cannot (no atoms).
    bool BuildMDSystem(const CmdPSF* psf, const CdaZuro* ff, const CmdCtrlPara& cp);
    bool IsBuilt() const { return m_bbuilt; }

    // ------------------------------------------- transfers with the system
    // How far the engine is the engine of the system psf: its atoms (the
    // same count and, in order, the same atoms: segment, residue number and
    // insertion code, residue name and atom name as the engine took them
    // when it was filled from a system; an engine loaded from a setup file
    // knows no names and compares the masses, and from the first system
    // whose masses agree takes that system's names as if it had been built
    // from it); with MATCH_TERMS also its bonded terms, and a system not
    // edited or read anew since the engine was built from it (an engine
    // loaded from a setup file takes the first system whose atoms and terms
    // are its own as the one it was built from); with MATCH_LISTS also
    // its restraints and reaction coordinates, in order (kinds, atom groups
    // and the coordinates' names).  Coordinates, the cell and per-atom data
    // pass whenever the atoms match; energies and runs need the terms.
    // Empty when it matches at that level; else what differs, as a clause
    // that begins "the MD engine".
    enum tmatch_ { MATCH_ATOMS, MATCH_TERMS, MATCH_LISTS };
    CmdString ForeignReason(const CmdPSF* psf, tmatch_ level) const;
    // the engine's atoms are the system's (its terms and lists may differ)
    bool MatchesAtoms(const CmdPSF* psf) const;
    // its atoms and bonded terms are the system's, and the system was not
    // edited or read anew since the engine was built from it (its lists
    // may differ)
    bool MatchesTerms(const CmdPSF* psf) const;
    // the engine is the system's: atoms, terms, restraints and coordinates
    bool MatchesSystem(const CmdPSF* psf) const;
    // The counts agree but the atoms are not the system's: nothing may be
    // copied between the two by index.
    bool IsStaleFor(const CmdPSF* psf) const;
    // MatchesAtoms, else false with the message of the mismatch (failure
    // names what was not done when the counts differ)
    bool CheckSystemMatch(const CmdPSF* psf, const char* failure) const;
    // A number that no other engine object of this process had: a new one
    // for every engine made, filled from a system or loaded from a file.
    unsigned long GetSerial() const { return m_serial; }
    // The engine was filled from a system, or (loaded from a setup file)
    // has taken one as the system it was built from (MatchesTerms).
    bool KnowsItsSystem() const { return m_psfversion != 0; }
    // An engine loaded from a setup file gives up the system it took as its
    // own (names and topology version): the next system compared with it
    // is taken anew, as the first would be.  For a system read after the
    // engine when the one it met first, loaded before it, was another.
    void ForgetSystem()
    {
        m_atomids.clear();
        m_psfversion = 0;
    }
    // Positions of the system's atoms into the engine (at m_listsO2N); with
    // box the cell too (when the system's cell is valid).  False, with a
    // message, when the engine does not match the system (counts or
    // topology).
    bool UpdateCoord(const CmdPSF* psf, bool box);
    // The reverse; with box the system's cell becomes the engine's.
    bool CopyCoord2PSF(CmdPSF* psf, bool box) const;
    bool UpdateAtomFixed(const CmdPSF* psf);
    void CopyBoxFromPSF(const CmdPSF* psf);
    void CopyBox2PSF(CmdPSF* psf) const;
    // positions (internal order) into reference set 1 / 2, made present
    void CopyCoord2Ref1();
    void CopyCoord2Ref2();
    // Molecules split across the cell faces (a bond longer than half the
    // cell's shortest width, as files written by other tools hold them) are
    // made whole along their bonds, each atom at the minimum image of the
    // atom it is reached by from the molecule's first atom; one "* " line
    // with the count of atoms moved.  False, with a "** " message naming the
    // bond, its length and the cell, when a bond stays that long (the cell
    // too small for the molecule): the energy of a torn molecule is never
    // evaluated, and the engine is marked not built.  psf (may be null)
    // names the atoms.  The number of atoms moved, -1 on that failure.
    int MakeMoleculesWhole(const CmdPSF* psf);
    // the system's image groups into m_ImgGroups, after the system's atoms
    // in none were given groups by bonds (CmdPSF::CompleteImgGroups)
    void UpdateImgGroups(CmdPSF* psf);
    // the groups into m_ImgGroups (and the groups held whole and split of a
    // divided engine); the next neighbour update wraps by them
    void SetImgGroups(const std::vector<CmdPSF_AtomGroup>& groups);
    // The data the engine shares with the system beside the positions and
    // the cell (tshared_ of molsys/mdpsf.h), in the system's form; and the
    // engine's from it, with what depends on it made anew (inverse masses
    // and total mass; net charge and the charge classes of the pair
    // tables; count of fixed atoms; the image groups split among
    // processes; the neighbour data); after new fixed flags the caller
    // counts the degrees of freedom (CountRunDegreesOfFreedom), which depend on the
    // thermostat.  SetShared gives false, changing nothing, for the SHAKE
    // pairs, which an engine takes only when it is built.
    void GetShared(int kind, std::vector<double>* v) const;
    bool SetShared(int kind, const std::vector<double>& v);
    // How often the engine changed a datum (every operation that changes
    // one counts it; a new engine starts at 0), so that a change is seen
    // without a comparison.
    unsigned long SharedVersion(int kind) const { return m_sharedversion[kind]; }
    // The same for the positions and the cell: every operation that may
    // move an atom or change the cell counts it (a run, a minimization, a
    // neighbour update that wraps, a state read, ...), on every process
    // alike, so that all processes see a change without agreeing on it;
    // a new order of the atoms among processes is no change.
    unsigned long CoordVersion() const { return m_crdversion; }
    void CoordsChanged() { m_crdversion++; }
    // copies of the system's restraints / reaction coordinates, replacing
    // the engine's; the number copied
    int UpdateRestrains(const CmdPSF* psf);
    int UpdateReactionCoords(const CmdPSF* psf);
    // How often the definitions in the engine's restraint and
    // reaction-coordinate lists may have changed: every writer of the lists
    // counts (UpdateRestrains, UpdateReactionCoords, a removal), and so
    // does an evaluation in which a restraint took its reference (first
    // value, pos position); the steering progress of a run does not.
    unsigned long ListsVersion() const { return m_listsversion; }
    void ListsChanged() { m_listsversion++; }

    // --------------------------------------------------- queries and small
    int GetAtomCount() const { return m_natoms; }
    double GetTotalMass() const { return m_atoms.TotalMass(); }      // amu
    double GetTotalCharge() const { return m_atoms.TotalCharge(); }  // e
    // Density slot = total mass / (0.602214199 Volume) in g/mL, when the
    // Volume slot is above 1e-10.
    void CalcDensity();
    bool HasAtomFixed() const { return m_nfixed > 0; }
    void CalcAMass() { m_atoms.CalcAMass(); }
    int CalcNumDegreeFreedomFull() const;
    // 3 (mobile atoms) - constraints not between two fixed atoms - the
    // overall motions taken out (cleared m_bfreeTR flags); at least 1
    int DegreesOfFreedom() const;
    bool IsShakeEnabled() const { return m_shake.GetNumPairs() > 0; }
    void MoveCenter2Point(const double p[3]);  // A
    void CalcMinMaxCoord(double vmin[3], double vmax[3]) const { m_atoms.MinMaxCoord(vmin, vmax); }
    bool ResetStartStep();
    void GenDefaultAtomIndexTransformList() { m_atoms.IdentityOrder(); }
    void InitRandomSeed(int seed);
    // atoms whose position is not a finite number
    int CountBadCoordinates() const { return m_atoms.CountBadCoordinates(); }
    // The text writer of the positions in topology order (only on the process
    // that writes files); false with a message on failure.
    bool WriteCoord(const char* path) const;

    // ------------------------------------------------------ energy terms
    // One evaluation at the given step; returns "Potential" (kcal/mol) and
    // leaves dE/dx in m_grad.  Returns 0 at once for an engine without atoms.
    // What an evaluation serves: a dynamics step adds the Langevin random
    // forces under the Langevin thermostat and moves the steered
    // coordinates on (centre, work, reports); any other evaluation (the
    // energy command, the minimizer, analyses) leaves the generator and the
    // steering as they are, the springs where the next step will have them;
    // the last step's positions evaluated again (velocity Verlet's start of
    // a continued run) take the springs as that step had them.
    // energies false (a dynamics step that prints, writes and couples
    // nothing that reads them): the same gradient, without the sums of the
    // pair energies, the reciprocal energy and the virial; the energy table
    // then keeps the values of the last full evaluation.
    using Eval = CmdEvalKind;
    double DoEnergy(const CmdCtrlPara& cp, double step, Eval kind = Eval::Outside, bool energies = true);
    // The bonded and nonbonded terms of this process's atom range; returns
    // the sum of the energies it computed.
    double DoEnergyInternalTerms(const CmdCtrlPara& cp, double step, bool all);
    void DoEnergyInit2Zero();                 // 56 values and both gradient blocks to 0
    void DoEnergyPutImgForcesBack();          // m_grad += m_gradimg
    void DoEnergyRemoveForceOnFixedAtoms();   // gradient of fixed atoms to 0
    // tavir_mt: the threads' gradient slices 1..T-1 of both blocks added
    // into slice 0 and cleared (timer "_ene_sumForces"); nothing for T = 1
    void FoldGradientSlices();
    // Ele + EwKsum + EwSelf + EwChar + EwUtil, with14: + EwExcl + Ele14
    double GetEnergyEle(bool with14) const;
    static CmdString getEneTermName(int index);
    // The table of present slots, three to a line (only where output is
    // enabled); Print adds the reaction coordinates and, under constant
    // pressure, the box and pressure lines.
    void PrintEnergy(FILE* fp) const;
    void Print(FILE* fp, const CmdCtrlPara& cp) const;
    // the flat arrays of the bonded kernels over the current positions
    tbonded_arrays_ BondedArrays(int* ndegenerate);
    // A steered coordinate of the last evaluation could not write its PMF
    // record ("* failed to write to PMF file"): the run must end as failed.
    // The same answer on every process of a parallel run.
    bool SteeringFailed() const { return m_bsteerfailed; }
    // The last evaluation could not be completed (two atoms of a nonbonded
    // pair at one position, unusable cutoffs, a PME failure), with a "** "
    // message; its energies are incomplete.
    bool EnergyFailed() const { return m_benergyfailed; }
    // A stop was requested on some process before the last evaluation: the
    // same answer on every process of a parallel run, so that all of them
    // end a run at the same step.
    bool StopAgreed() const { return m_bstopagreed; }

    // ------------------------------------- periodic cell and nonbonded set-up
    // (mdcore_nonbond.cpp)  The run-control values and the engine arrays as
    // the nonbonded code reads them.
    static tmdcore_nbpara_ NbPara(const CmdCtrlPara& cp);
    tmdcore_nbatoms_ NbAtoms();
    // The optimisation classes and pair tables laid out again for the table
    // settings of cp (btablook, bnbopt, itabnppan, nnbopt), as a build with
    // them lays them out; false after a message.
    bool RebuildPairTables(const CmdCtrlPara& cp);
    // The engine's cell from a lattice keyword and a, b, c (A), alpha, beta,
    // gamma (degrees); true when the cell is valid.
    bool SetupPBCBox(const CmdString& type, const double* values);
    // Cell-grid widths (a third of the list cutoff) and, for Ewald
    // electrostatics, the PME set-up; false, with a message, for cutoffs
    // the kernels cannot use or a PME set-up that fails.
    bool SetupNonbondCtrlPara(const CmdCtrlPara& cp);
    // the cutoffs (A) a nonbonded set-up lays the grids out for; the
    // neighbour update sets the engine up again when they changed
    static std::array<double, 3> NonbondSetupKey(const CmdCtrlPara& cp);
    // wraps every unit of the image groups (WrapUnits) whole into the cell;
    // the units or atoms moved
    int TransGroups2PrimaryBox();
    // the image groups joined into the units a wrap moves, so that no
    // molecule is torn (CmdWrapUnits); made again after the groups or the
    // bonds changed
    const CmdWrapUnits& WrapUnits();
    void UpdateCenterGroup(const CmdPSF* psf);
    // shifts all atoms so that the centre group's mass centre is at the
    // origin again, once it drifted farther than centergroupdrifttol (A)
    void MoveCenterGroup2Center(const CmdCtrlPara& cp);
    // The pair-list grid and the image atoms (with a valid cell), the pair
    // lists; false with the grid's four lines for positions that span no
    // valid box.
    bool BuildImgAtoms();
    bool UpdateNonbondLists(const CmdCtrlPara& cp);
    // Renews the neighbour data when forced, when m_bneedupdate is set or
    // when an atom moved more than half the list skin since the last
    // update; true when it did.  An update over positions that span no
    // valid box sets *failed (the four lines logged): the caller fails its
    // command or run.
    bool DoHeuristicUpdate(const CmdCtrlPara& cp, double step, bool reimage, bool force, bool report,
                           bool* failed = nullptr);
    bool DoHeuristicUpdate_(const CmdCtrlPara& cp, double step, bool reimage, double halfskin);
    // Lists that stand (nothing changed the positions or the cell since
    // their update, or a loaded state brought their reference) are built
    // again from the positions and the cell of their update, not renewed
    // from the positions reached: the start of a run and an energy
    // evaluation then step on the lists the run that got here stepped on,
    // whether it went straight on, stopped in this process or wrote the
    // state file it goes on from.  True when they were; false when they must
    // be renewed (the next DoHeuristicUpdate does it) or when the build
    // failed (*failed set, as DoHeuristicUpdate sets it).
    bool RebuildListsFromReference(const CmdCtrlPara& cp, double step, bool* failed);
    // The lists of a run's first step: built again from their reference
    // (RebuildListsFromReference), then a division that is due and the
    // displacement test as at every step; renewed when they do not stand.
    // False when a division or the lists failed (*failed set for the
    // lists: the run stops with its message).
    bool ListsAtRunStart(const CmdCtrlPara& cp, long step, bool* failed);
    // the reference a state written now carries (false: none, the lists
    // do not stand)
    bool ListReferenceToCarry(CmdListReference* r) const;
    // What the next run or energy evaluation builds its lists from: an
    // analysis of trajectory frames, which builds lists of its own over the
    // frames, gives it back, and with it the path of the run after it.
    struct tliststate_ {
        std::vector<double> x;  // m_xHeuristic, 3n
        CmdCrystalUnit cell;
        CmdListReference carried;
        int updates = 0;
        bool ref = false, need = true;
    };
    tliststate_ TakeListState() const;
    void PutListState(const tliststate_& s);
    // every process's block of the list reference onto every process
    // (collective; nothing on one process)
    void GatherListReference();
    // whether an atom moved far enough since the last list update to renew
    // the lists; in a parallel run (collective) also whether every
    // process's own positions are finite (`finite`, when given)
    bool DoHeuristTest_(const CmdCtrlPara& cp, bool* finite = nullptr) const;
    // After a neighbour update: pairs to images beyond the first shell of
    // translations are needed (the cell is too small for nblcutoff and the
    // spread of the wrapped molecules, every atom wrapped with its image
    // group).  Refused with a "** " message (false): at the start of an
    // evaluation or a run (start), or at a later step of a run when moving
    // molecules spread out, since the step's energy would miss pairs.
    // Every process of a parallel run holds the same figure
    // (ImageShortfall) and decides alike.
    bool CheckImageReach(const CmdCtrlPara& cp, long step, bool start);
    // the length (A) by which the first shell of images misses pairs within
    // nblcutoff of the atoms as they stand (collective in a parallel run)
    double ImageShortfall(const CmdCtrlPara& cp) const;
    // The nonbonded method can be evaluated as set: particle-mesh Ewald has
    // a valid cell.  False with a "** " message otherwise.
    bool NonbondSetupUsable(const CmdCtrlPara& cp) const;
    // atom i moved from its position at the last update by more than h on
    // an axis or h2 squared
    bool MovedFar(int i, double h, double h2) const;

    // ------------------------------ division among processes (mdcore_parallel.cpp)
    // In a parallel run every process holds every per-atom array whole but
    // owns the block [m_iastarts[p], m_iaends[p]) of the internal order: it
    // computes the terms the lowest internal index of which it owns, the
    // nonbonded pairs given to it by the pair rule (pairs of two own atoms
    // always, with atoms of higher ranks), the images of its own atoms and
    // the SHAKE groups whose atoms
    // it owns (a division keeps every group in one block), and it moves its
    // own atoms.  At a list update every process receives the atoms of the
    // others near its box; between updates only the ghosts' positions
    // arrive before the terms are evaluated and their gradients return to
    // the owners after (mdcore_exchange.cpp).  Nothing of it happens on one
    // process.
    // A division (collective): the process of every atom by the method of
    // cp (domain grid with a valid cell, PME slabs, spatial walk, even
    // blocks; keep: the current blocks), the new order, the ownership.
    // False, with a message on every process, when a coordinate is not a
    // finite number.
    bool MpiMakeDividing(const CmdCtrlPara& cp, bool keep, bool report);
    // The division a loaded state carries (m_carrieddivision), in place of
    // a fresh one (collective); false, changing nothing, when it would split
    // a group a division keeps whole.
    bool TakeCarriedDivision(const CmdCtrlPara& cp, bool report);
    // the new processes (m_listsNID) and order (m_listsN, counts[p] atoms
    // for process p) applied: atoms moved, arrays permuted, blocks, term
    // ownership and marks renewed (collective)
    void InstallDivision(const CmdCtrlPara& cp, const std::vector<int>& counts, bool report);
    // the division a state written now carries: the one in force, or the
    // one still pending from a loaded state; false when there is none (one
    // process, or a division due before any was made)
    bool DivisionToCarry(CmdDivisionState* d) const;
    // Permutes every per-atom array: position k of the new order takes the
    // atom at internal index order[k].
    void ResortCoordinatesA(const int* order);
    // Per step, before the neighbour update: a pending division, or one at
    // every cp.frqredivide-th update when the displacement test fires; on
    // one process the spatial resort every cp.frqresortcrd steps.  False
    // when a division failed (the run stops).
    bool DoDividingOrResort(const CmdCtrlPara& cp, long step, bool first);
    // The single-process spatial resort of the atoms in 4 A cells.
    void ResortCoordinates(long step, bool report);
    // Every process's block of the positions (velocities too) onto every
    // process; nothing on one process.
    void GatherPositions();
    void GatherAtomArrays();
    // the positions (with velocities also the velocity arrays) of every
    // process's block onto process 0 only, which writes the files
    void GatherToWriter(bool velocities);
    // the gradient of every atom summed onto its owner (slice 0 of m_grad)
    void SumGradientsToOwners();

    // ------------------- exchange of neighbouring atoms (mdcore_exchange.cpp)
    // Between two list updates a process receives only the positions of its
    // ghosts (the atoms its terms reach) and returns their gradients, by
    // messages between the processes that share them (m_exchange).
    // after a division: the atoms the own bonded terms, 1-4 pairs and
    // Ewald exclusions reach outside the own block (m_exatommarkerO), and
    // the image groups whose atoms the division put on several processes
    void MarkTermAtoms(const CmdCtrlPara& cp);
    void FindSplitImageGroups();
    // marks (when given) the atoms of the restraints and reaction
    // coordinates; returns a key of that atom set
    long MarkGlobalTermAtoms(bool* marks) const;
    // List update, collective: every process's box of own atoms, and the
    // ghosts by boxes: the own atoms within the list cutoff of the box of a
    // process of lower rank (which lists their pairs with its atoms) or of
    // the copies of any other process's box at the half-list translations
    // (where its images meet them) go to it, with their positions; the
    // ghosts received into m_ghosts.
    void ComputeMinMaxCoordForEachNode();
    void DoCoordExchangesForHeuristUpdate(const CmdCtrlPara& cp);
    // collective, at a list update after the pair lists (`listsok`: they
    // were built on this process): the main family, the PME slab lists and
    // the PME-extra family; false on every process when the pair lists or
    // the slab lists failed on any
    bool BuildExchangeLists(const CmdCtrlPara& cp, bool listsok = true);
    // the receive side of the main family (not collective)
    void BuildExchangeLists_bn();
    // the lists exist and still cover the terms over arbitrary atoms
    bool UsesExchangeLists() const;
    bool PmeRuns(const CmdCtrlPara& cp) const;
    // the ghosts' positions at the start of an evaluation (the lists of the
    // terms over arbitrary atoms renewed first when their atoms changed);
    // the PME-extra ones stay in flight
    void ExchangeGhostPositions(const CmdCtrlPara& cp);
    // the ghosts' gradients added onto their owners
    void ReturnGhostGradients();
    // the check of the tests: see mdcore_exchange.cpp
    void HideUnlistedAtoms();
    void RestoreHiddenAtoms();
    // The units of the image groups wrapped whole into the cell, each
    // process moving its own atoms: the units a process holds whole by
    // itself, the split ones by their boxes agreed among the processes
    // (collective).
    void WrapImageGroupsParallel();
    // the energy slots 0-29 summed onto every process and the present flags
    // joined (the virial accumulator keeps this process's share); the stop
    // requests of the processes joined too (StopAgreed); an evaluation
    // without energies joins only the flags and the requests
    void SumEnergiesAllProcesses(const CmdCtrlPara& cp);
    // The new process of the own atoms into m_listsNID by the method of cp
    // (collective; with the spatial walk process 0 places every atom and
    // *fromRoot is set); false on every process for a coordinate that is
    // not a finite number.
    bool ChooseProcesses(const CmdCtrlPara& cp, bool keep, bool report, bool* fromRoot);
    // after the new process of every atom is known: the positions and
    // velocities of the atoms that change process, from old owner to new
    void MoveAtomsToNewProcesses();
    // image groups of at most this many atoms a division keeps on one
    // process (larger ones, chains and the like, may span several)
    static const int kWholeGroupAtoms = 256;
    // Whether this process writes the terms over arbitrary atoms
    // (restraints, steering): process 0, or the only one.
    static bool AddsGlobalTerms();
    // process 0's outcome on every process (a file only it writes)
    static bool AgreedResult(bool ok);
    // the trajectory frame of step (positions gathered first); false after
    // a message, on every process alike
    bool WriteTrajectoryFrame(const CmdCtrlPara& cp, long step, double dt);
    // where those terms put their gradient: m_grad on that process, a
    // scratch block elsewhere (every process evaluates them alike)
    double* GlobalTermGradient();

    // ------------------------------------------------- potential at points
    // The electrostatic potential of the engine's charges (and their images
    // in a valid cell) at n probe points, kcal/mol/e, and its gradient (3n;
    // null: not wanted, which is much cheaper):
    // plain Coulomb within cp.nbcutoff, or with Ewald electrostatics
    // (cp.itypeele 0) erfc within the cutoff plus the reciprocal part from
    // m_pme at the probes (force/mdvoltage.h).  Changes no other state than
    // the set-up of m_pme.  False, with a message, when it cannot be done.
    bool CalcVoltageAtPoints(const CmdCtrlPara& cp, int n, const double* pts, double* pot, double* grad);

    // ------------------------- kinetic energy and global motion (mdcore_kinetic.cpp)
    // Velocities are in A per AKMA time unit, so m |v|^2 is in kcal/mol.
    // Kinetic (slot 38, kcal/mol) and Temperature (slot 30, K) from m_vx
    // over the mobile atoms and m_ndegf (0 degrees of freedom: temperature
    // 0).  Returns sum m |m_vx_new|^2 when withNew, else 0.
    double CalcKineticEnergy(bool withNew);
    // sum m |v|^2 over the mobile atoms of this process's range, kcal/mol
    double CalcKineticEnergyOnly(const double* v) const;
    // m_ndegf = 3 (mobile atoms) - constraints - 6 + free global motions
    // (at least 1), logged; returns it (the command publishes "ndegf")
    int CalcNumDegreeFreedom();
    // The overall motions that the run settings take out, as cleared
    // m_bfreeTR flags (see SetFreeMotions), and m_ndegf counted for them;
    // the count is logged when it changed.
    void CountRunDegreesOfFreedom(const CmdCtrlPara& cp);
    int CalcNumDegreeFreedom(const CmdPSF_AtomGroup& g) const;
    // Maxwell-Boltzmann velocities for T (K) from the engine's generator
    void InitVelocity(const CmdCtrlPara& cp, double T);
    // Centre of mass (A), system velocity, angular momentum about the
    // centre and total mass (amu) of the mobile atoms among the first n (or
    // of the listed topology atoms); logged.  A massless set gives zeros.
    void CalcMassCenter(int n, const double* x, const double* v, const double* m, double* center, double* vel,
                        double* angmom, double* mass) const;
    void CalcMassCenterL(const std::vector<int>& atoms, const double* x, const double* v, const double* m,
                         double* center, double* vel, double* angmom, double* mass) const;
    // removes from v the centre-of-mass velocity components whose
    // translation is not free (m_bfreeTR); rotation is never removed
    void StopRotationTranslation(double* v, bool all);
    void StopRotationTranslationL(const CmdPSF_AtomGroup& g, double* v);
    void StopRotationTranslationL(const CmdCtrlPara& cp, const CmdPSF_AtomGroup& g);
    // removes from the engine's current velocities (the half-step ones of a
    // running leap-frog) the centre-of-mass velocity of the listed topology
    // atoms and their rigid rotation about their mass centre, whatever the
    // free-motion flags; fixed and massless atoms are left out.  A group
    // without a defined rotation (one atom, a line) loses only translation.
    void RemoveGroupMotion(const CmdCtrlPara& cp, const std::vector<int>& atoms);
    // frqstopRT at a due step of a run: the same for every mobile atom on v
    // (the integrator's velocities), over the atom ranges of this process;
    // in a periodic cell the translation alone; nothing when atoms are
    // fixed.  Logs the removal and the mass centre's motion before it.
    void RemoveOverallMotion(double* v, long step);
    // the mobile atoms have a rotation RemoveOverallMotion takes out: more
    // than one atom, and not all on a line (every process holds every atom)
    bool HasOverallRotation() const;
    void ScaleVel(double* v, double f);
    // all three velocity arrays times sqrt(tnew / told), when told >= 1e-10
    void ScaleVelAll(double told, double tnew);

    // ---------------------------------------------- integrators (mdcore_integ.cpp)
    // The integrators are parts of their own (engine/mdintegrator.h: one
    // class per kind, two calls per step) made of the loops below.
    // m_dt, m_kT and the per-atom leap-frog factors (plain or Langevin BBK)
    void InitPropFactors(const CmdCtrlPara& cp);
    // CmdLeapFrog's first step from on-step velocities, and its step
    void InitLeapFrog(const CmdCtrlPara& cp, long step);
    void DoLeapFrogProp(const CmdCtrlPara& cp, long step);
    // CmdVelocityVerlet: the start of a run (energy; at step 0 the step-0
    // report and profile frame: false when that frame cannot be written),
    // the stage before and the stage after the energy evaluation
    bool InitVVerlet(const CmdCtrlPara& cp, long step);
    void DoVVerletPropagateStage1(const CmdCtrlPara& cp, long step);
    void DoVVerletPropagateStage2(const CmdCtrlPara& cp, long step);
    // Langevin random forces into m_grad (the same numbers on every process)
    void DoLngRanForce2(const CmdCtrlPara& cp);
    void DoLngRanForce(const CmdCtrlPara& cp);
    // One SHAKE pass: correctX corrects m_x against m_xc, else m_xc against m_x.
    void DoShakeOld(bool correctX, bool, bool);
    // The velocity half of SHAKE on v (internal order), along the pairs as
    // m_x holds them (CmdShake::DoShakeVelocities).
    void DoShakeVelocities(double* v);
    void CalcVelocitiesForFirstStep();
    void InitLeapFrogLeapBackward();
    void InitLeapFrogRecalcVelocities();
    void InitLeapFrogLeapForward();
    void DoLeapFrogPropNewVel();
    void DoLeapFrogPropNewX(double* out, const double* base, const double* vel);
    void CalcNewVelAfterShake();
    void CalcDxByShake();
    void CalcVelocitiesForKE();
    void CalcNewVelWithFact(double* v, const double* base, double s);
    void DoVVerletPropagateVelhalf(long step);
    void DoVVerletPropagatePos(long step);
    void CalcNewVelAfterShakeVV(const double* xfree);
    void StoreCurrentPosition(double* dst, bool all);
    void RestorePosition(bool all);
    void StoreAtomRelaventArray(const double* src, double* dst, bool all);
    void SaveOldVelocity();
    void DoLeapFrogPropStoreVel();

    // ------------------------------------------ temperature coupling (mdcore_coupling.cpp)
    void InitCoupling(const CmdCtrlPara& cp);
    // m_bfreeTR for the settings: a motion is taken out (its flag clear)
    // when nothing but the start moves it and the start holds none (the
    // translation of a periodic system without the Langevin thermostat),
    // or when frqstopRT removes it (the translation; without a cell also
    // the rotation of mobile atoms that have one).  Fixed atoms hold the
    // system in place: it has no overall motion, every flag is set.
    void SetFreeMotions(const CmdCtrlPara& cp);
    void WarnFrozenPiston() const;
    // after the integrator's new velocities: Berendsen or Nose-Hoover (only
    // when apply), or the piston, as the integrator of cp couples
    // (CmdIntegrator::Couple); ke2 = sum m |v_new|^2 for leap-frog
    // Berendsen.  Always true.
    bool DoCoupling(const CmdCtrlPara& cp, long step, double ke2, bool first, bool apply);
    void ResetTcoupling();

    // ------------------------- virial and pressure (mdcore_pressure.cpp)
    // out[3a+b] = -sum_i x_i,a g_i,b over atoms 0..n-1 (kcal/mol), no
    // fixed-atom test; the three forms differ only in their atom range
    // on several processes, which the division supplies.
    void CalcVirals(const double* x, const double* g, int n, double* out) const;
    void CalcViralsD(const double* x, const double* g, int n, double* out) const;
    void CalcViralsE(const double* x, const double* g, int n, double* out) const;
    // The one place where the partial sums of the pressure and the piston
    // (virial, kinetic tensor, particle sums) meet over processes: every
    // process ends with the totals of v[0..n-1].  One process: nothing.
    void SumPressureParts(double* v, int n, int timer) const;
    // the atom virial of m_x and m_grad into the accumulator
    void DoEnergyVirialInternal(double* out);
    // after SHAKE at constant pressure, m_vx holding the unconstrained new
    // half-step velocity: the constraint force into m_vx and its virial
    // into the accumulator
    void AddConstraintVirial();
    // VirialI slot and the pressure tensor of the step just integrated
    void EvaluatePressure();
    void CalcPressureV();
    void CalcPressure();
    // the PIXX.. lines and the density line of the energy printout
    void PrintViralInter(FILE* fp) const;
    // Whether a constant-pressure run can start: a valid cell with free
    // parameters, the leap-frog integrator and a positive thermostat mass;
    // otherwise why not (a message without "** ").
    const char* ConstantPressureRefusal(const CmdCtrlPara& cp) const;

    // ------------------------------- Langevin piston (mdcore_piston.cpp)
    void DoNPTCoupling(const CmdCtrlPara& cp, long step);
    // -0.25 pfac sum m v_new (x) v_new into t; returns sum m |m_vx|^2 and
    // leaves m_vx = m_vx_new
    double DoNPTCouplingCalcDelpr(double* t, double pfac);
    // one pass of the particles under the box rates qa, qb; 0.25 pfac
    // sum m v (x) v into t; returns sum m |u|^2 of the mid-step velocities
    double DoNPTCouplingCalcDelp(double* t, double pfac, const double* qa, const double* qb);
    // new velocities from the displacement: returns sum m |m_vx|^2 and
    // stores sum m |m_vx_new|^2 in *s2
    double DoNPTCouplingNewVel(double* s2);
    void DoNPTCouplingModXC(const double* qb);
    void DoNPTCouplingMoveCell(const CmdCtrlPara& cp, const double* D, const double* H0, const double* velP0,
                               double V0, double* pmid, double* qa, double* qb);

    // --------------------------------------------------- runs (mdcore_md.cpp, mdcore_min.cpp)
    // Refuses, with a message, the settings a run cannot use (time step not
    // positive, the unmoving Verlet integrator or an integrator code of no
    // kind, Langevin with velocity Verlet, constant pressure without a valid
    // cell or with another integrator than leap-frog, a coupling time or
    // thermostat mass not positive).
    bool CheckRunSettings(const CmdCtrlPara& cp) const;
    // every steering point and restraint value within the range its
    // coordinate takes under the minimum image in the cell; false after a
    // message
    bool BiasPointsInCellRange() const;
    // Under the Langevin thermostat: false with a "** " message when no
    // moving atom has a friction above 0; a warning with their number when
    // some have none.
    bool LangevinFrictionUsable() const;
    // Dynamics from m_curstep through last inclusive; afterwards m_curstep
    // is the step after the last one run (a stop request leaves it at the
    // step it finished).  False after a message when the settings are
    // refused, a trajectory, energy-profile or restart file cannot be
    // written, the neighbour lists cannot be built, an energy evaluation
    // fails, or the coordinates or energies stop being finite numbers (they
    // are checked at every printed step and before every file is written);
    // a failed run writes no further file and leaves the last restart it
    // wrote.  Every process of a parallel run ends it at the same step with
    // the same result.  The MD-running flag is set only while it runs.  The
    // run is CmdRunDriver's (engine/mdrundriver.h).
    bool DoMD(const CmdCtrlPara& cp, double last);
    // Steepest descent for steps 0..nstep from the initial step hstep (A),
    // stopping at the tolerances (0: never); fuse undoes a step whose
    // relative energy change exceeds fuseFraction, monteCarlo (wins over
    // fuse) accepts a rise by a Metropolis test seeded with seed.  False only
    // when a profile or trajectory frame cannot be written or the neighbour
    // lists cannot be built.
    bool DoMinimizeSteepDescent(const CmdCtrlPara& cp, bool monteCarlo, bool fuse, int nstep, double hstep,
                                double tolE, double tolF, double tolH, double fuseFraction, int seed);
    // The same with the minimization's own outputs: out gives their file
    // names, format, intervals and flush settings (cp the rest and the
    // running flag).  The minimization writes its frames with the writers
    // of minimizations (m_mintrjout, m_minenefile), never into a file the
    // dynamics runs have open, and fails before its first step when out
    // names one.
    bool DoMinimizeSteepDescent(const CmdCtrlPara& cp, const CmdCtrlPara& out, bool monteCarlo, bool fuse, int nstep,
                                double hstep, double tolE, double tolF, double tolH, double fuseFraction, int seed);

    // ------------------------------------------------ state (restart) files (mdcore_state.cpp)
    // The state block (magic "TAVIRRST"; layout in mdcore_state.cpp) at the
    // file's position; only the file-writing process writes.
    bool SaveState(const CmdCtrlPara& cp, double step, FILE* fp, bool velocities, bool charges, bool weights,
                   bool log) const;
    // Reads a state block.  stepOnly: stores the current step through
    // stepOut and changes nothing in the engine.  Otherwise the whole block
    // is read and checked first and installed only when sound: coordinates,
    // cell, flagged charges and weights always, velocities with velocities,
    // the step and the generator, coupling, Nose-Hoover and
    // reaction-coordinate states with others (a block without a cell leaves
    // the cell of an engine with particle-mesh Ewald as it is, with a
    // warning).  A block that records another integrator than the engine's
    // (integrator: the engine's IntegratorKind) is refused when its
    // velocities are to be taken.  False after a message; file names the
    // file in the messages of checks made as a whole (the list reference).
    bool LoadState(FILE* fp, bool velocities, bool others, bool stepOnly, double* stepOut, int integrator,
                   const char* file = nullptr);
    // The restart file cp.rstfile for the given next step, written to a
    // temporary name and renamed over the old file (the old one kept as
    // name.prev after the first write of a run).  True at once when no
    // file is named or this process does not write files.
    bool WriteRestart(const CmdCtrlPara& cp, long step, bool log);
    // The restart file of a run's end, for the step next, with the log line
    // that names it; false after "* failed to write restart file ...".
    bool WriteEndRestart(const CmdCtrlPara& cp, long next);
    // The same for a runmd that finds no step to run: the state the engine
    // stands at, for its current step (mdcore_md.cpp).
    bool WriteRestartWithoutSteps(const CmdCtrlPara& cp);
    bool WriteRestartFile(const CmdCtrlPara& cp, long step, bool log);

    // ------------------------------------------ system setup file (mdcore_setup.cpp)
    // The whole engine (run-control block of cp, per-atom arrays in topology
    // order, cell, centre and image groups, bonded, nonbonded and SHAKE
    // blocks, Nose-Hoover groups, closing state block) at the file's
    // position; false after the message of the first failed write.
    bool SaveSetup(const CmdCtrlPara& cp, FILE* fp) const;
    // Reads a whole setup file into this engine, which must be new, and its
    // run-control block into *cp.  The generator is seeded first with
    // cp->irandseed as it stands.  Every count, size and index is checked
    // against the file and the engine before anything is allocated; false
    // with a "** " message naming the field for a damaged or unsupported
    // file.  The caller installs the engine and *cp only on success.  In a
    // shared run every process takes part (collective), also one whose file
    // did not open (fp null): all fail when one could not read its file.
    bool LoadSetup(FILE* fp, CmdCtrlPara* cp);

    // ======================================================== members
    double m_curstep;            // current step of a run
    double m_stepstart;          // steps folded in by ResetStartStep
    bool m_bvelnew_initiated;    // the first step is done (leap-frog: the velocities are half-step ones)
    // the per-atom state (engine/mdatomstate.h); the members below of the
    // same names are its members
    CmdAtomState m_atoms;
    bool& m_bref1 = m_atoms.m_bref1;
    bool& m_bref2 = m_atoms.m_bref2;
    std::vector<double>& m_xref1 = m_atoms.m_xref1;
    std::vector<double>& m_xref2 = m_atoms.m_xref2;
    std::vector<double>& m_x = m_atoms.m_x;
    std::vector<double>& m_xc = m_atoms.m_xc;
    std::vector<double>& m_buffera = m_atoms.m_buffera;
    std::vector<double>& m_xHeuristic = m_atoms.m_xHeuristic;
    double*& m_grad = m_atoms.m_grad;
    double*& m_gradimg = m_atoms.m_gradimg;
    std::vector<double>& m_vx = m_atoms.m_vx;
    std::vector<double>& m_vx_prev = m_atoms.m_vx_prev;
    std::vector<double>& m_vx_new = m_atoms.m_vx_new;
    double m_dt;                 // time step, AKMA time units
    double m_kT;                 // tref * 0.001987191, kcal/mol
    std::vector<double>& m_fric = m_atoms.m_fric;
    std::vector<double>& m_ScalFacRanForce = m_atoms.m_ScalFacRanForce;
    std::vector<double>& m_ScalFacDx = m_atoms.m_ScalFacDx;
    std::vector<double>& m_ScalFacPreV = m_atoms.m_ScalFacPreV;
    std::vector<double>& m_ScalFacV = m_atoms.m_ScalFacV;
    std::vector<double>& m_charge = m_atoms.m_charge;
    std::vector<double>& m_mass = m_atoms.m_mass;
    std::vector<double>& m_amass = m_atoms.m_amass;
    std::vector<double>& m_weight = m_atoms.m_weight;
    std::vector<int>& m_ifixed = m_atoms.m_ifixed;
    std::vector<int>& m_ichargec = m_atoms.m_ichargec;
    double& m_totmass = m_atoms.m_totmass;
    bool m_bfreeTR[6];             // translation x, y, z, rotation x, y, z kept free
    std::vector<int>& m_listsR = m_atoms.m_listsR;
    std::vector<int>& m_listsNID = m_atoms.m_listsNID;
    std::vector<int>& m_listsN = m_atoms.m_listsN;
    std::vector<int>& m_listsN2O = m_atoms.m_listsN2O;
    std::vector<int>& m_listsO2N = m_atoms.m_listsO2N;
    double m_pressure[9];          // pressure tensor, row-major, atm
    double m_pressureI[9];         // the tensor as printed
    // the energy terms and their table (engine/mdenergyeval.h); the
    // members below of the same names are its members
    CmdEnergyEval m_energy{*this};
    double*& m_virial = m_energy.m_virial;             // m_ene + 39: virial accumulator, row-major
    double (&m_ene)[ENE_NSLOTS] = m_energy.m_ene;      // kcal/mol (Volume A^3, Density g/mL, ...)
    bool (&m_bene)[ENE_NSLOTS] = m_energy.m_bene;      // slot present
    int& m_natoms = m_atoms.m_natoms;
    bool m_bneedupdate;            // the next neighbour update is forced
    int m_ndegf;                   // degrees of freedom
    int m_nImgGroups;
    std::vector<tmdcore_atomgroup_> m_ImgGroups;  // pointing into m_ImgGroupsData
    std::vector<int> m_ImgGroupsData;             // topology indices, group after group
    int m_nImgGroupsData;
    CmdCrystalUnit m_cell;
    CmdCore_CubicGrids m_cubicgrids;     // the pair-list grid (width: list cutoff / 3)
    CmdCore_CubicGrids m_cubicgridsdiv;  // the dividing grid of the spatial resort and division
    CmdCore_BondTerms m_bondterms;
    // the bonds of m_bondterms as a graph: molecules are made whole along it,
    // and so are the groups of the reaction coordinates and restraints
    CmdBondGraph m_bondgraph;
    CmdWrapUnits m_wrapunits;  // of m_ImgGroups along m_bondgraph (WrapUnits)
    CmdCore_NonBondTerms m_nonbondterms;
    CmdCore_PME m_pme;
    CmdCore_ImageAtoms m_imageatoms;
    CmdRandomMach m_random;
    CmdShake m_shake;              // SHAKE constraints (internal atom order)
    CmdCoupling m_coupling;        // thermostat variable and Langevin piston
    std::vector<CmdCouplingNose> m_nosegroups;
    CmdDomainDecompose m_domaindecompose;  // the domain grid, fixed at the first division
    CmdDivisionState m_carrieddivision;    // the division a loaded state carries, until taken
    // the list reference a loaded state carries, until a run takes it (an
    // evaluation before builds its lists from it too)
    CmdListReference m_carriedlistref;
    CmdCrystalUnit m_cellHeuristic;  // the cell of the last list update (m_xHeuristic its positions)
    bool m_blistref = false;         // a list update succeeded since the engine was built
    // the reference before the last update: a step that renewed the lists
    // and then stopped (the cell too small) writes the state of the step
    // before it, with that step's reference (m_bcarryprevlists)
    std::vector<double> m_xHeuristicPrev;
    CmdCrystalUnit m_cellHeuristicPrev;
    int m_nheuristicupdatesPrev = 0;
    bool m_blistrefPrev = false;
    bool m_bcarryprevlists = false;
    std::vector<int> m_ghosts;     // atoms of other processes the own grid and pair lists hold
    std::vector<double> m_gradother;  // 3n: gradient of terms another process adds
    std::vector<int> m_iastarts;   // per process first internal atom, then per process end
    int* m_iaends;                 // m_iastarts + process count
    std::vector<double> m_posStartsEnds;  // 6 per process: min and max coordinates
    bool m_bdividing;              // a parallel division is due
    bool m_bloadsknown = false;    // the pair lists stand for the current division
    CmdExchange m_exchange;        // the exchange lists and transfers of a parallel run
    // the marks: one per atom, set at a division (O) and at each list build
    std::unique_ptr<bool[]> m_exatommarkerO, m_exatommarker;
    int m_nmarkedatoms;            // atoms the marks were made for
    long m_globalkey;              // the restraint atoms the lists cover
    bool m_bexlists;               // the lists match the pair lists
    bool m_bpmeexlists;            // the PME and PME-extra lists too
    bool m_bhidden;                // the check hid unlisted atoms
    bool m_bgradreturned;          // this evaluation sent the ghosts' gradients home
    // units of the image groups held whole here, and the units the
    // division split (indices into the units; the same on every process);
    // found for the units and the division in force when m_splitknown
    std::vector<tmdcore_atomgroup_> m_owngroups;
    std::vector<int> m_splitgroups;
    bool m_splitknown = false;
    int m_nheuristicupdates;
    int m_nrestartwrites;
    long m_restartstep = -1;  // the step the last restart file of this run continues from; -1 none yet
    // The outputs of the dynamics runs and, apart, those of the minimizations:
    // each kind continues the files of its stage before that it names again,
    // and neither writes a file the other kind has open.
    tmdcore_trjout_ m_trjout;      // the trajectory writer, reached through hooks
    CmdEneFile m_enefile;
    tmdcore_trjout_ m_mintrjout;
    CmdEneFile m_minenefile;
    std::vector<CmdReactCoord> m_restraints;   // copies of the system's restraints
    CmdLambdaDyn m_lambdyn;
    std::vector<CmdReactCoord> m_reactcoords;  // copies of the system's reaction coordinates
    CmdPSF_AtomGroup m_centergroup;
    double m_netcharge;            // e; -1e10 until the engine is filled

private:
    // the parts that run dynamics reach the engine's own pieces
    friend class CmdLeapFrog;
    friend class CmdVelocityVerlet;
    friend class CmdRunDriver;
    friend class CmdEnergyEval;
    CmdCore(const CmdCore&) = delete;
    CmdCore& operator=(const CmdCore&) = delete;
    void SetThreadRanges(int n);
    template <class T> void Allocate(std::vector<T>& v, long n, const char* type, const char* member);
    void CountFixed() { m_atoms.CountFixed(); }
    bool SetupShake(const CmdPSF* psf, const CmdCtrlPara& cp);
    // pieces of LoadSetup (mdcore_setup.cpp)
    bool ReadSetup(FILE* fp, CmdCtrlPara* cp);   // LoadSetup up to the engine's preparation
    bool LoadSetupHead(FILE* fp, CmdCtrlPara* cp, bool* swap, int* version);
    bool LoadSetupAtoms(FILE* fp, bool swap, int version);
    bool LoadSetupImgGroups(FILE* fp, bool swap);
    // atoms of a loaded setup in no image group: grouped by the bond terms
    // as the system would group them (CmdPSF::CompleteImgGroups)
    void CompleteLoadedImgGroups();
    // m_bondgraph from the bond terms
    void BuildBondGraph();
    // named: the restraint records end with their names (a later version)
    bool LoadSetupCoords(FILE* fp, bool swap, int natoms, int count, bool restraint, bool named,
                         std::vector<CmdReactCoord>* out);
    bool LoadSetupNose(FILE* fp, bool swap);
    bool StateNoseCountFits(FILE* fp, int natoms, int ngroups);
    bool FinishLoadedSetup(const CmdCtrlPara& cp);
    void LogKernelForm();
    // this process's atom range [first, end) of the internal order
    void ProcRange(int* first, int* end) const;
    // Runs body(first, end) over the engine's atoms [first, end) of the
    // internal order: in tavir_mt once per thread of the team, on its own
    // range, all at once; in tavir once, on this process's range.
    // SumOverAtomRanges<K> also hands each call K accumulators (double*,
    // starting at 0) and sets sum[0..K) to their totals, added in thread
    // order.  Both are defined in engine/mdcore_team.h.
    template <class F> void ForAtomRanges(F&& body) const;
    template <int K, class F> void SumOverAtomRanges(double* sum, F&& body) const;
    // pieces of the run's outputs (mdcore_md.cpp)
    bool WriteEneFrame(const CmdCtrlPara& cp, long step, double timestep);
    bool WriteEneFrameTo(CmdEneFile& file, const CmdCtrlPara& cp, long step, double timestep);
    // before a step whose profile frame is due moves any atom: the run's
    // profile can take the frame (CmdEneFile::Reserve); agreed
    bool ReserveEneFrame(const CmdCtrlPara& cp, long step, double timestep);
    // "** failed to write energy profile at step N", with the cause of the
    // profile's failure where the system named one
    void TellProfileFailed(const CmdEneFile& file, long step) const;
    // The end of a run's or a minimization's outputs: the profile closed
    // whole and held for the next stage (CmdEneFile::EndStage); agreed
    bool EndStageProfile(CmdEneFile& file);
    // Once after a minimization that wrote a profile, the next run says
    // where its rows go (its own enefile, or none): the enefile of minimize
    // is the minimization's own.
    void NoteRunProfile(const CmdCtrlPara& cp);
    bool WriteTrajectoryFrameWith(const tmdcore_trjout_& out, const CmdCtrlPara& cp, long step, double dt);
    // A stage (a run, or a minimization) can write the outputs out names:
    // none is a file the writers of the other kind have open, and a
    // trajectory the stage before left open takes this stage's frames.
    // False, agreed, after a message naming the file.
    bool StageOutputsUsable(const CmdCtrlPara& out, bool minimization);
    // Once a stage, when its energy profile goes on with columns an earlier
    // stage chose: the log names the energy terms of this stage that have
    // no column there (a new enefile has them).
    void NoteProfileColumns(const CmdCtrlPara& cp);
    // a resumed run can continue the energy profile with its first frame at
    // step (read only; see CmdEneFile::CanContinue)
    bool CanContinueEneFile(const CmdCtrlPara& cp, long step, double timestep);
    // names (and values, when asked) of the reaction coordinates that an
    // energy-profile frame carries
    void EneFileCoordinates(std::vector<CmdString>* names, std::vector<double>* values) const;
    // The coordinates of this process's atoms and the present energies are
    // finite numbers (collective in a parallel run); false, with the step and
    // the first atom (topology number) or term that is not, on every process.
    bool RunValuesFinite(long step) const;
    bool MinStepOutput(const CmdCtrlPara& cp, int k, double E, double Eprev, double Fres, double h);
    // the minimizer's two per-atom loops (mdcore_min.cpp)
    double MinGradientResidual() const;
    void MinMoveDownhill(double f);
    // thermostats (mdcore_coupling.cpp)
    double BerendsenFactor(const CmdCtrlPara& cp, double ke2) const;
    void NoseHooverLeapFrog(const CmdCtrlPara& cp);
    void NoseHooverVVerlet(const CmdCtrlPara& cp);
    void ReconstrainNewVelocity();
    // one draw phase of the Langevin random numbers (mdcore_integ.cpp)
    void DrawLangevinNumbers(const CmdCtrlPara& cp);
    // (mdcore_steer.cpp) after a step's energy: the state files of the save
    // points the coordinates reached, with these coordinates and the step
    // (false when one cannot be written); after the step: the steering
    // targets (true when one was passed), and the report buffers
    bool SaveStatesAtPoints(const CmdCtrlPara& cp);
    bool SteeringTargetReached(long step) const;
    // the buffered report records written out; false (agreed) when they
    // could not be
    bool FlushSteeringReports();
    // the report and PMF records of the steps just completed written
    // (false, agreed, after a message when one could not be), or dropped
    // when their step did not complete
    bool WriteSteeringRecords();
    void DropSteeringRecords();
    // the steering reports of a run from first to last: checked that they
    // can be continued (open false) or opened for it; false, agreed, after
    // a message
    bool StartSteeringReports(const CmdCtrlPara& cp, long first, long last, bool open);
    // before a step whose report records are due moves any atom: the open
    // reports can take them (CmdReactCoord::ReserveReport); agreed
    bool ReserveSteeringRecords(long step);
    // Before a restart file is written: the trajectory and the steering
    // reports hold every frame and record written so far (what they buffer
    // is written out), so that the restart is one they continue; false,
    // agreed, after a message when they do not (frames or records lost),
    // and the restart must not be written then.
    bool OutputsWholeForRestart();

    // the nonbonded terms of DoEnergyInternalTerms and the reciprocal sum
    double NonbondedTerms(const CmdCtrlPara& cp);
    void ReciprocalTerms(const CmdCtrlPara& cp);
    // The reciprocal sum of the whole system with every position present on
    // every process: gradients of all atoms into grad (added), the virial
    // into vir, the reciprocal and self energies.  The one place that
    // changes when the PME grid is divided in slabs among the processes.
    bool ReciprocalAllPositions(const CmdCtrlPara& cp, double* grad, double* vir, double* ek, double* es);
    bool ReciprocalOwnAtoms(const CmdCtrlPara& cp, double* vir, double* ek, double* es);
    bool SetupPme(const CmdCtrlPara& cp);
    std::vector<double> m_pmekey;  // grid, kappa, order, atom count of the PME set-up (empty: none)
    std::vector<double> m_nbsetupkey;  // cutoffs of the last nonbonded set-up (empty: none yet)
    double m_imgshortfall = 0.0;   // A: pairs the first shell of images misses at the last update
    bool m_bprofilenoted = false;  // the run has named the terms its profile leaves out
    bool m_bminprofilenew = false;  // a minimization wrote a profile no run has been told of

    bool m_bbuilt;                 // BuildMDSystem succeeded since the last InitSystem
    // the identity of an atom as the engine took it from a system: segment,
    // residue number and insertion code, residue and atom names, as they
    // stand (letter case kept)
    struct tatomid_ {
        int resid;
        char icode;
        char names[3][CmdPSF_TypeName::MAXLEN + 1];  // segment, residue, atom
    };
    // one per atom of the system the engine was filled from, in its order;
    // empty: loaded from a setup file and not yet found to be a system's
    mutable std::vector<tatomid_> m_atomids;
    // topology version of the system the engine was filled from (0: loaded
    // from a setup file and not yet found to be a system's)
    mutable unsigned long m_psfversion = 0;
    unsigned long m_serial = 0;
    void NewSerial();
    unsigned long m_sharedversion[SHARED_KINDS] = {};
    unsigned long m_crdversion = 0;  // CoordVersion
    unsigned long m_listsversion = 0;  // ListsVersion
    // an operation changed the datum (SharedVersion)
    void SharedChanged(int kind) { m_sharedversion[kind]++; }
    // charges changed: net charge, classes, neighbour data
    void ChargesChanged();

    static std::vector<tatomid_> AtomIdsOf(const CmdPSF& psf);
    // the engine's bonded terms, taken when it is filled or loaded
    tmdcore_termprint_ m_termprint;
    tmdcore_termprint_ TermPrint() const;
    bool& m_benergyfailed = m_energy.m_benergyfailed;  // the last evaluation could not be completed
    bool& m_bwantenergy = m_energy.m_bwantenergy;  // the evaluation under way sums energies and the virial
    bool& m_blastenergies = m_energy.m_blastenergies;  // the last evaluation summed energies
    // per-thread partial sums of the team's loops, kept from call to call
    mutable std::vector<double> m_teamsums;
    bool& m_bsteerfailed = m_energy.m_bsteerfailed;  // a PMF record of the last evaluation could not be written
    bool m_bstopagreed = false;    // some process was asked to stop before the last evaluation
    int& m_nfixed = m_atoms.m_nfixed;  // atoms with m_ifixed = 1
    bool (&m_bwarned)[6] = m_energy.m_bwarned;  // a degenerate bonded term of each kind was reported
};

#endif
