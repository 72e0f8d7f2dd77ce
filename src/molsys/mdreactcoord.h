// CmdReactCoord: one reaction coordinate or one restraint on atom groups of
// the molecular system.
//
// A coordinate has a kind (the table below), a list of atom groups holding
// topology atom indices, and after each evaluation its value together with
// the derivative of the value with respect to the mass centre of each group.
// The same object carries the restraint parameters, the steering and
// save-point settings that the steered-dynamics code and the state files use,
// and the persistence of all of them (setup, state and own text records).
//
// Evaluation works on flat arrays: positions x (3 reals per internal atom,
// Angstrom), masses m (amu), an index map giving the internal index of each
// topology index, and the two reference sets (indexed like x).  Group atom a
// is read at x[3*map[a]].  The molecular system evaluates with the identity
// map; the engine passes its topology-to-internal list.
//
// With a valid periodic cell (an optional last argument of the evaluation
// calls; null or an unset cell: no periodicity) a group's centre is taken
// from its atoms made whole along the system's bonds (BindBonds: each atom at
// the minimum image of an atom of the group it is bonded to, directly or
// through other atoms, so that the centre does not depend on the order of
// the group's atoms; unbound, each atom at the minimum image of the atom
// before it in the group), and the displacements between centres (dist,
// zcom..xcom, angle, dihe) and between a centre and a fixed point (pos, the
// r-kinds' origin) are taken at their minimum image.  The z-kinds, line and
// plane read the whole centre as it is; the RMSD kinds make both groups whole
// and bring the RMSD group's centre to the image nearest the fit group's;
// zrgy, rgy and the principal axis read group 0 made whole.
//
//   code keyword     value                                       groups
//    1   zrgy        rms spread of z over group 0 (unweighted)    1
//    2   rgy         radius of gyration of group 0 (unweighted)   1
//    3   dist        |c1 - c0|                                    2
//    4-6 zcom..xcom  c1 - c0 along z, y, x                        2
//    8   angle       angle c0-c1-c2, radians                      3
//    9   dihe        dihedral c0-c1-c2-c3, radians in (-pi, pi]   4
//   10   rmsd        RMSD of group 1 to REF1 after a fit on 0     2
//   11   drmsd       RMSD to REF2 minus RMSD to REF1              2
//   12-14 zrange, zblock, zwall: z of c0                          1
//   15-17 rrange, rblock, rwall: |c0 - origin|                    1
//   18   pos         |c0 - reference position|                    1
//   19   paxis       0; centre, principal axis and its angles     1
//   20   dist2line   distance of c0 from a line                   1
//   21   dist2plane  distance of c0 from a plane                  1
// ck is the mass-weighted centre of group k.  Codes 0, 7 and above 21 have
// no kind ("unk"), value 0.  Kinds 1 to 6, 8 and 9 are internal terms: the
// engine evaluates their restraints before the reciprocal-space part.
//
// Restraint energies (kcal/mol; k in kcal/mol per value unit squared, per
// radian squared for angle and dihe):
//   harmonic kinds (1-6, 8-11, 20, 21): 1/2 k (v - r)^2; dihe wraps v - r
//     into (-pi, pi]; a restraint without a reference takes its first value
//   ranges 12, 15: 1/2 k d^2 outside [r, u]; blocks 13, 16: inside (r, u)
//   walls 14, 17: 12-6 wall in d = v - r with switch s, cut and shifted at u
//   pos 18: 1/2 k v^2
// zrgy and rgy restraints have an energy and move no atom.
#ifndef TAVIR_MDREACTCOORD_H
#define TAVIR_MDREACTCOORD_H

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/mdstring.h"
#include "molsys/mdatomgroup.h"
#include "molsys/mdbondgraph.h"

class CmdCrystalUnit;
class CmdPSF;
class CmdTxtFile;

// One save point along a coordinate.
struct tmdrc_savestate_ {
    double pos;          // value of the point (value units)
    double best;         // value at the best pass so far
    double tol;          // how near a pass must come
    CmdString filename;  // state file of the point
    int nreach;          // passes saved so far; 0 = never reached
};

// What steering reads of the run at each evaluation.
struct tmdrc_steerrun_ {
    double timestep;  // ps
    int nprint;       // print period of the run, steps: a report record at its multiples is not flushed
    bool restart;     // the run continues an earlier one: the report and PMF files are continued
    // a dynamics step: the centre moves on, work and reports are added;
    // otherwise the force of the next step's centre acts and nothing changes
    bool advance = true;
    // not advancing: the centre of the last dynamics step instead (its
    // positions evaluated again)
    bool again = false;
};

// A rigid-body fit: maps a reference point p to rot * (p + t1) + t2.
struct tmdrc_fit_ {
    double rot[9];  // rotation, row order
    double t1[3];   // Angstrom
    double t2[3];
};

// An output file a coordinate writes (steering report, PMF).  A copy never
// carries the file: only the object that opened it (or the one it was moved
// into) closes it, once.
class CmdReactCoordFile
{
public:
    CmdReactCoordFile() : m_fp(nullptr) {}
    CmdReactCoordFile(const CmdReactCoordFile&) : m_fp(nullptr) {}
    CmdReactCoordFile& operator=(const CmdReactCoordFile& o);
    virtual ~CmdReactCoordFile();
    // takes the other's file; the other is left without one
    void Take(CmdReactCoordFile& o);
    // flushes, closes and logs the name; true when not open; false, with a
    // message, when the buffered records could not be written
    bool Close();
    // adopts an open stream written under the name
    void Adopt(FILE* fp, const CmdString& name);
    FILE* Get() const { return m_fp; }
    // After a write that failed (it began at offset end): closes the file
    // without another report and cuts it back to its last whole record at
    // or before end, so that a continued run finds whole records only: a
    // text file to the end of its last whole line, a binary one (records of
    // recordbytes after a head of headbytes) to its last whole record.  The
    // part of a buffered record that reached the file goes too.
    void GiveUp(long long end, long long headbytes = 0, long long recordbytes = 0);

private:
    FILE* m_fp;
    CmdString m_name;
};

class CmdReactCoord
{
public:
    enum {
        RC_UNK = 0, RC_ZRGY = 1, RC_RGY = 2, RC_DIST = 3, RC_ZCOM = 4, RC_YCOM = 5, RC_XCOM = 6,
        RC_ANGLE = 8, RC_DIHE = 9, RC_RMSD = 10, RC_DRMSD = 11, RC_ZRANGE = 12, RC_ZBLOCK = 13,
        RC_ZWALL = 14, RC_RRANGE = 15, RC_RBLOCK = 16, RC_RWALL = 17, RC_POS = 18, RC_PAXIS = 19,
        RC_DIST2LINE = 20, RC_DIST2PLANE = 21
    };

    CmdReactCoord();
    CmdReactCoord(const CmdReactCoord& o) = default;
    CmdReactCoord& operator=(const CmdReactCoord& o) = default;
    // moves keep the open files (a list that grows moves its elements)
    CmdReactCoord(CmdReactCoord&& o) noexcept;
    CmdReactCoord& operator=(CmdReactCoord&& o) noexcept;
    virtual ~CmdReactCoord();

    // ------------------------------------------------------------ kinds
    // kind from a word (case ignored); an unknown word gives kind 0 and false
    bool SetType(const CmdString& word);
    // the keyword of the kind ("dist", ...); the argument is not used
    CmdString GetType(int unused) const;
    // the display name ("Distance", ...)
    CmdString GetType() const;
    bool isInternalTerm() const;
    // every group the kind needs is present and holds atoms
    bool IsValid() const;
    // Renumbers every group through an old-to-new map of n entries (negative:
    // the atom went).  False when a group held an index outside [0, n): the
    // owner then drops the coordinate.
    bool ReduceMod(const int* map, int n);

    // ------------------------------------------------------- evaluation
    // The value of the kind on flat arrays (see the file comment); also sets
    // the centre gradients, the fit records, and for pos the reference
    // position at the first evaluation.  ref1 and ref2 are read by the RMSD
    // kinds only and may be null for the others (an RMSD kind without its
    // reference set has the value 0 and no force).
    double CalcValue(const double* x, const double* m, const int* map, const double* ref1,
                     const double* ref2, const CmdCrystalUnit* cell = nullptr);
    // the same on the system's coordinates, masses and reference sets, in
    // the system's cell
    double CalcValue(const CmdPSF* psf);
    // r = |b - a|, ga = dr/da, gb = dr/db; both zero when a and b coincide
    static double calcdistanceforce(const double* a, const double* b, double* ga, double* gb);
    // angle a-b-c at b (radians) and its gradients; pi with zero gradients
    // when an arm has no length
    static double calcangleforce(const double* a, const double* b, const double* c, double* ga,
                                 double* gb, double* gc);
    // dihedral a-b-c-d in (-pi, pi] and its gradients; zero gradients when
    // three centres are collinear
    static double calcdihedralforce(const double* a, const double* b, const double* c, const double* d,
                                    double* ga, double* gb, double* gc, double* gd);

    // -------------------------------------- rigid-body fit and RMSD
    // Mass-weighted mean of the listed positions when masses are given and
    // their total exceeds 1e-10, else the plain mean.
    static void rigidgetcenterlist(const double* x, const double* mass, const int* list, int n,
                                   const int* map, double c[3]);
    // The optimal weighted superposition of the reference onto the current
    // positions over the listed atoms (closed form, proper rotation): R and
    // t1 = -cp, t2 = cx.  Fewer than two atoms: identity, zero translations.
    // sameCentre uses cx for both centres; noRotation stops after the
    // translations.
    static void rigidfitlist(const double* ref, const double* x, const int* list, int n, const int* map,
                             const double* mass, tmdrc_fit_* fit, bool sameCentre, bool noRotation);
    // RMSD over `list` between x and the fitted reference; with refit, first
    // fits on `fitlist`.  Weighted by mass when masses are given and the
    // list's total mass is at least 1e-10.
    static double rigidrmsdlist(const double* ref, const double* x, const int* fitlist, int nfit,
                                const int* list, int n, const int* map, const double* mass,
                                tmdrc_fit_* fit, bool refit, bool sameCentre, bool noRotation);
    // Adds f * d(RMSD)/dx with the fit held fixed to grad; r is the RMSD of
    // the same fit (nothing is added for r < 0.001).
    static void rigidrmsdlistforce(double f, double r, const double* ref, const double* x,
                                   const int* fitlist, int nfit, const int* list, int n, const int* map,
                                   const double* mass, tmdrc_fit_* fit, double* grad, bool refit,
                                   bool sameCentre, bool noRotation);

    // --------------------------------------------------------- restraints
    // The restraint energy (kcal/mol) at the given arrays; with grad, adds
    // its gradient (kcal/mol/A) at the internal indices.  `number` (from 1)
    // names the restraint in the first-value line; step is not used.
    double DoRestrainForce(int number, long step, double* grad, const double* x, const double* m,
                           const int* map, const double* ref1, const double* ref2,
                           const CmdCrystalUnit* cell = nullptr);
    // adds f * d(value)/dx to grad with the gradients and fits of the last
    // evaluation
    void doForce(double f, double* grad, const double* x, const double* m, const int* map,
                 const double* ref1, const double* ref2, const CmdCrystalUnit* cell = nullptr);

    // ------------------------------------------------- periodic cell
    // the cell is given and valid
    static bool isPeriodic(const CmdCrystalUnit* cell);
    // d (Angstrom) replaced by its minimum image in the cell
    static void minimumImage(const CmdCrystalUnit& cell, double* d);
    // p moved by a cell vector to its image nearest ref
    static void nearestImageOf(const CmdCrystalUnit& cell, const double* ref, double* p);
    // The groups are made whole along the bonds of graph from now on (the
    // orders are made again only for groups or bonds that changed).  The
    // evaluations in a periodic cell use the orders; a group changed since
    // is made whole atom by atom in its own order until bound again.
    void BindBonds(const CmdBondGraph& graph);
    // group k's positions made whole, in group order (3 reals per atom); a
    // group that cannot be made whole in the cell is reported once
    void wholePositions(int k, const double* x, const int* map, const CmdCrystalUnit& cell, double* out);
    // mass-weighted centre of group k made whole
    void wholeCentre(int k, const double* x, const double* m, const int* map, const CmdCrystalUnit& cell,
                     double c[3]);
    // The values the kind can take under the minimum image in the cell:
    // dist, the r-kinds and pos from 0 to the largest minimum-image
    // distance, zcom, ycom and xcom within the reach of the minimum image
    // along their axis (half the cell length in a right-angled cell).
    // True with [*lo, *hi] (value units) and *why (a phrase naming the
    // bound), false for the other kinds and without a valid cell.
    bool MinimumImageRange(const CmdCrystalUnit* cell, double* lo, double* hi, const char** why) const;
    // The named point v (value units) of a command (who: "steer",
    // "restrain") lies within that range: false with a "** " message naming
    // the point and the range.  Always true for the other kinds.
    bool PointInRange(const CmdCrystalUnit* cell, const char* who, const char* point, double v) const;
    // The points a run would pull or hold the coordinate to, all within
    // that range: for a steered coordinate the start of a constant force,
    // the target and the save points; for a restraint its reference (when
    // set) and the bounds of the range, block and wall kinds.  False after
    // the first message.
    bool SteerPointsInRange(const CmdCrystalUnit* cell) const;
    bool RestraintPointsInRange(const CmdCrystalUnit* cell) const;
    // References that evaluated copies took by the first-value rule (and
    // pos reference positions) are copied into the declared list, entry by
    // entry, where the declared entry has none and both are the same
    // restraint; returns how many were kept.
    static int KeepTakenReferences(std::vector<CmdReactCoord>* declared,
                                   const std::vector<CmdReactCoord>& evaluated);
    // What the coordinate is, without what an evaluation or a run made of
    // it: a copy of its kind, groups, name, restraint parameters (with the
    // references it took), steering settings and save points, with the
    // steering progress, the reached save points and the open report
    // files left at their start (a constant-velocity pull's start is taken
    // again at its first step).
    CmdReactCoord Definition() const;
    // Those defining values of every entry of a list, in order, as numbers
    // that equal lists give bit for bit (restraint: the restraint's fields;
    // else the coordinate's steering settings).
    static void DefinitionPrint(const std::vector<CmdReactCoord>& list, bool restraint, std::vector<double>* out);
    // this entry and other have the same defining values (bit for bit)
    bool SameDefinition(const CmdReactCoord& other, bool restraint) const;

    // -------------------------------------------------------- save points
    // Stores the setup and replaces the points (start + i*step, i < n, n =
    // (end - start)/step + 1 truncated, a millionth short of a whole number
    // counting as it); an expected count above 0 must equal n (or the count
    // truncated without that spare, as files written before it hold).
    // False, with a message, on a bad setup (the points stay as they were).
    bool InitSaveState(int expected, double start, double end, double step, double tol,
                       const CmdString& base);

    // Is the value at a save point?  True when the current value (of the
    // last evaluation) comes first within the tolerance of a point, or
    // closer than its best pass so far; *file then names the point's state
    // file, and *first (when given) tells whether it is the point's first
    // pass.  step (the current step) only goes into the log line.
    bool isReachSaveState(CmdString* file, double step, bool* first = nullptr);

    // ----------------------------------------------------------- steering
    // (mdrcsteer*.cpp)  The steering energy (kcal/mol) at the
    // value and gradients of the evaluation the engine made at the start of
    // the same energy evaluation; adds its gradient to grad.  Constant force
    // (mode 0): -F (v - posstart) inside [posstart, end], nothing outside.
    // Constant velocity (mode 1): a spring of k (kcal/mol per value unit
    // squared) at posstart + n dx, dx = timestep * velocity * 0.001, with
    // the pulling work, dwellings, reports and PMF records; outside a
    // dynamics step (run.advance false) the spring acts where the next step
    // will have it (run.again: where the last step had it) and nothing of
    // the steering changes.  Its report and PMF records are held back until
    // the step is complete (WritePendingRecords).  The
    // cell (null: none) must be the one the value was evaluated in (the RMSD
    // kinds spread their force on the atoms made whole there).
    double doSteerForce(long step, const tmdrc_steerrun_& run, double* grad, const double* x, const double* m,
                        const int* map, const double* ref1, const double* ref2, const CmdCrystalUnit* cell);
    // Dwelling every `stride` (value units) of pulling, for nequil steps
    // of equilibration and ngather steps of force gathering, whose mean
    // forces build the PMF file; timestep (ps) turns the distance into
    // pulling steps.  False, with a message, for constant force, a stride
    // below one step, ngather <= 0 or nequil < 0.
    bool SetupDwelling(double stride, int nequil, int ngather, const CmdString& pmffile, double timestep);
    // The value passed the steering target (never without a target).
    bool isReachTarget() const;
    // One record of the text / binary report and one PMF record (only on
    // the process that writes files), made now and held back until
    // WritePendingRecords: a dynamics step adds its records only once it
    // is complete.  True.
    bool Report(long step, double dx, const tmdrc_steerrun_& run);
    bool ReportInBinary(long step, double dx, const tmdrc_steerrun_& run);
    bool ReportPMF(double dx, const tmdrc_steerrun_& run);
    // Writes the records held back, in the order they were made; false,
    // after a message naming the file and the cause, when one could not be
    // written (the files are then closed, cut back to their last whole
    // record, and the later records dropped).
    bool WritePendingRecords();
    // Before a dynamics step whose report record is due moves any atom:
    // makes sure the open report (a regular file) can grow by the longest
    // record, by writing that many bytes and taking them back, so that a
    // file-size limit or a full disk fails the record while the state the
    // last whole step left is still at hand.  False after a message naming
    // the file and the cause, the report then cut back to its last whole
    // record and closed.
    bool ReserveReport(long step);
    // Drops the records held back (their step did not complete).
    void DropPendingRecords() { m_pending.clear(); }
    // A run from step first to last that writes this coordinate's report
    // and PMF files: with open false, checks (reading only) that every file
    // it continues holds the record to continue after; with open true, opens
    // the report for the run's first record (continued and cut, or new).
    // False after a message.  Only the process that writes files looks.
    bool StartReports(long first, long last, const tmdrc_steerrun_& run, bool open);
    // The offset in fp just after the record before the report record of
    // step (text or binary; *open: a text line without its end; *swap: the
    // binary file is in the other byte order) or after the PMF record of
    // position pos; false when the file holds none.  They read only.  A text
    // file with a line too long for a line of it is refused with its own
    // message (*toolong set, when given).
    bool FindReportContinuation(FILE* fp, long step, bool binary, long long* at, bool* open, bool* swap,
                                bool* toolong = nullptr) const;
    bool FindPMFContinuation(FILE* fp, double pos, long long* at, bool* open, bool* toolong = nullptr) const;
    // closes the report and PMF files
    void CloseReports();
    // writes out what the open report and PMF files hold in their buffers
    // (a run ends so: the files stay open for a following run); false when
    // that fails, after a message, the file cut back to its last whole
    // record and closed
    bool FlushReports();

    // ------------------------------------------------------------ records
    // Setup record (binary, writer's byte order); label names the record in
    // messages.  restraint selects the restraint or the coordinate form;
    // named ends the restraint form with the restraint's name (the
    // coordinate form always holds its name).  natoms, when not negative,
    // bounds every atom index read.
    bool SaveSetup(FILE* fp, const char* label, bool restraint, bool named = false) const;
    bool LoadSetup(FILE* fp, const char* label, bool swap, bool restraint, int natoms = -1, bool named = false);
    // State record: the steering progress and the save points
    bool SaveState(FILE* fp) const;
    bool LoadState(FILE* fp, bool swap);
    // Text form of the own system file; reals with the digits that read back
    // exactly.  LoadFromTxt reads from the line after the current one.
    bool SaveToTxt(FILE* fp, bool restraint) const;
    bool LoadFromTxt(CmdTxtFile* file, bool restraint, int natoms = -1);

    static void Release() {}
    static void InitReactDist() {}

    // ------------------------------------------------- identity and value
    int m_itype;
    std::vector<CmdPSF_AtomGroup> m_groups;
    CmdString m_name;
    double m_value;
    double m_grad[4][3];      // d(value)/d(centre of group k)
    int m_nresult;            // result reals the analysis prints (from m_results)
    double m_results[9];      // centre (pos, paxis), principal axis, its angles (deg)
    bool m_bRefPos;           // pos: the reference position (m_P) is set
    tmdrc_fit_ m_fit1;        // rmsd: to REF1; drmsd: to REF2
    tmdrc_fit_ m_fit2;        // drmsd: to REF1
    double m_rmsd1;           // drmsd: RMSD to REF2
    double m_rmsd2;           // drmsd: RMSD to REF1
    // how each group is made whole in a periodic cell (BindBonds), and
    // whether a group that could not be made whole was reported: shared by
    // the copies made of the coordinate (the declaration's, the system's,
    // the engine's), so that it is said once, not once per copy
    std::vector<CmdWholeOrder> m_whole;
    std::shared_ptr<bool> m_wholetold = std::make_shared<bool>(false);
    std::vector<double> m_wholex;  // positions of the group being made whole

    // ------------------------------------------------ restraint parameters
    double m_refval;          // reference; lower bound; wall position
    double m_upper;           // upper bound; wall cutoff
    bool m_bRefSet;           // m_refval is valid
    double m_kforce;          // force constant; spring of constant-velocity steering
    double m_P[3];            // pos: reference position; line point; plane a,b,c; wall switch in [0]
    double m_Q[3];            // origin of r-kinds; line direction; plane d in [0]

    // ----------------------------------------------------------- steering
    bool m_bSteered;
    bool m_bsteered_started;
    int m_isteermode;                 // 0 constant force, 1 constant velocity
    double m_istep_steered_started;
    double m_posstart;
    double m_posend;
    double m_steerforce;
    double m_evalforce;               // spring force of the last evaluation (constant velocity)
    double m_velocity;                // value units per ns
    double m_work;                    // kcal/mol
    double m_target;                  // -1e10: none
    int m_dwellstride;                // pulling steps between dwellings
    int m_dwellequil;
    int m_dwellgather;
    int m_dwellic;
    int m_icurstepsteered;
    double m_dwellFsum;
    double m_dwellFsum2;
    double m_dwellPMF;
    double m_dwellPMFc;
    std::vector<double> m_dwellF;
    std::vector<double> m_dwellF2;
    int m_reportfrq;
    int m_reportfmt;                  // 0 text, 1 binary
    CmdString m_reportfile;
    CmdReactCoordFile m_fpreport;
    CmdString m_pmffile;
    CmdReactCoordFile m_fppmf;
    bool m_breportswap;               // the continued binary report is in the other byte order
    int m_ipmfstatus;                 // the last steering call: 0 no PMF record, 1 one made, -1 failed
    int m_ireportstatus = 0;          // the last steering call: 0 no report record, 1 one made, -1 failed
    // a record made by a dynamics step, written when the step is complete
    struct tpending_record_ {
        bool pmf;                     // a PMF record, else a report record
        bool binary;                  // a binary report record (its floats in bytes)
        bool flush;                   // written out at once
        bool resume;                  // the PMF file is continued
        long step;                    // report: the step
        double pos, ds;               // PMF: the position and the stride
        tmdrc_steerrun_ run;
        std::string bytes;
    };
    std::vector<tpending_record_> m_pending;

    // -------------------------------------------------------- save points
    double m_savestart;
    double m_saveend;
    double m_savestep;
    double m_savetol;
    CmdString m_savebase;
    std::vector<tmdrc_savestate_> m_savestate;

private:
    void rmsdValue(const double* x, const double* m, const int* map, const double* ref1, const double* ref2);
    // the RMSD kinds on a periodic cell: the value, or with grad f * its gradient
    void rmsdPeriodic(const double* x, const double* m, const int* map, const double* ref1, const double* ref2,
                      const CmdCrystalUnit& cell, double f, double* grad);
    // centre c0 and the principal axis of g (group 0, or its whole form)
    void paxisValue(const CmdPSF_AtomGroup& g, const double* x, const double* m, const int* map, const double* c0);
    void lineValue(const double* c0);
    double restraintEnergy(int number, double v, double* f, bool* force);
    bool loadSetupRestraint(FILE* fp, const char* label, bool swap);
    bool loadSetupCoordinate(FILE* fp, const char* label, bool swap);
    bool loadTxtRestraint(CmdTxtFile* file);
    bool loadTxtCoordinate(CmdTxtFile* file);
    bool checkLoaded(const char* what) const;
    double steerConstVelocity(long step, const tmdrc_steerrun_& run, double* grad, const double* x,
                              const double* m, const int* map, const double* ref1, const double* ref2,
                              const CmdCrystalUnit* cell);
    void dwellingStep(long step, double dx, const tmdrc_steerrun_& run);
    // the report file, continued or begun (with its header, written out)
    FILE* openReport(long step, bool binary, const tmdrc_steerrun_& run);
    bool writeReportHeader(FILE* fp, bool binary);
    // the report given up after a write that failed at offset end: closed
    // and cut back to its last whole record (GiveUp)
    void giveUpReport(long long end);
    // the report record of step continues an earlier run's report
    bool ReportResumes(long step, const tmdrc_steerrun_& run) const;
    bool FindBinaryReportContinuation(FILE* fp, long step, long long* at, bool* swapped) const;
    FILE* openPMF(double pos, double ds, bool resume);
};

#endif
