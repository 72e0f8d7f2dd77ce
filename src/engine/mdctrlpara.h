// Run-control parameters of a simulation.  The interpreter keeps the run's
// instance (g_mdcp, interp/mdcmd.h); the command line and the script
// commands set its fields, and the engine and the force evaluation are given
// them when they are built or called.  The fields marked "saved" travel
// in the run-control block ("TAVIRPAR") of the system setup file.
#ifndef TAVIR_MDCTRLPARA_H
#define TAVIR_MDCTRLPARA_H

#include <atomic>
#include <cstdio>

#include "base/mdstring.h"
#include "engine/mdelectronicfield.h"
#include "engine/mdeneterms.h"

// The kinds of integrator, ensemble, thermostat and barostat; the values are
// the codes stored in iintegrationtype, iensembletype, itcouplingtype and
// ipcouplingtype (and in the setup and state files).
enum IntegratorKind { INTEG_LEAPFROG = 0, INTEG_VERLET = 1, INTEG_VVERLET = 2 };
enum { ENSEMBLE_NVT = 0, ENSEMBLE_NPT = 1, ENSEMBLE_NVE = 2 };
enum {
    TCOUPLING_UNSET = -1,  // no thermostat chosen: none
    TCOUPLING_LANGEVIN = 0,
    TCOUPLING_NOSEHOOVER = 1,
    TCOUPLING_BERENDSEN = 2,
    TCOUPLING_NONE = 3
};
enum { PCOUPLING_PISTON = 0 };  // Langevin piston

struct tshake_settings_;

class CmdCtrlPara {
public:
    CmdCtrlPara();
    virtual ~CmdCtrlPara();

    // The stop-request and MD-running flags are shared with the signal
    // handler, which may interrupt any statement: they are lock-free atomics
    // and are reached only through these accessors.  They are run state,
    // not settings: the engine, which holds the record as const, sets and
    // clears them around a run, so the setters are const.
    // The largest step a run may reach: the trajectory formats keep steps
    // in 32-bit fields.
    static constexpr double kMaxStep = 2147483647.0;

    bool IsStopRequested() const { return bstoprequest.load(); }
    void SetStopRequest(bool on) const { bstoprequest.store(on); }
    bool IsMDRunning() const { return bmdrunning.load(); }
    void SetMDRunning(bool on) const { bmdrunning.store(on); }

    // Sets all thirteen energy-term skip flags to value.
    void ResetEneSkip(bool value);

    // Names for the log: "new"/"old", "Langevin Piston", the thermostat,
    // "NPT"/"NVE"/"NVT", the integrator and the trajectory format.
    CmdString GetRandType() const;
    CmdString GetPcoupingName() const;
    CmdString GetTcoupingName() const;
    CmdString GetEnsembleName() const;
    CmdString GetIntegratorType() const;
    CmdString GetTrjFormat() const;

    // Checks the cutoffs: one "**" line for each rule a cutoff breaks (the
    // cutoff at least 4 A, the list cutoff 1 A beyond it, the switch 0.5 A
    // inside it), and false then; nothing is changed.  A cutoff above 20 A,
    // and with Ewald one that leaves erfc(kapa nbcutoff) large, are warned
    // of ("*") and pass.  With the settings before a command changed them
    // (before), a refused cutoff is not held against a list or switching
    // distance the command left as it was.
    bool CheckCutoffSetup(const CmdCtrlPara* before = nullptr) const;
    // The PME grid sizes given (sizes of 0 or less are chosen from the cell
    // later) fit what the reciprocal sum can hold; false, with a message,
    // when they do not.
    bool CheckPmeGridSizes() const;

    // The run-control block of the system setup file: magic "TAVIRPAR", the
    // block size (10240 bytes), a version, the saved fields, zero filler.
    // SaveSetup writes this record at the file's position; LoadSetup reads a
    // block into this record (byte-reversed when swap is set) and leaves the
    // file at the end of the block.  Both report failures and return false.
    bool SaveSetup(FILE* fp) const;
    bool LoadSetup(FILE* fp, bool swap);
    // Every setting of o (all fields but the stop-request and MD-running
    // flags): a scratch record for a load that may fail.
    void CopySettings(const CmdCtrlPara& o);
    // SHAKE's switch and iteration settings (bshake, shaketol, shakemaxite,
    // shakescale) as one record, and set from one.
    tshake_settings_ GetShakeSettings() const;
    void SetShakeSettings(const tshake_settings_& s);

    // ---------------------------------------------------------------- fields
    double divX, divY, divZ;  // cell widths of the spatial cell walk dividing atoms, Angstrom
    double nblcutoff;         // pair-list cutoff, Angstrom (saved)
    double nbcutoff;          // nonbonded cutoff, Angstrom (saved)
    double swcutoff;          // start of the van der Waals switching, Angstrom (saved)
    double eps;               // dielectric constant (saved)
    double nb14fact;          // scale of the 1-4 electrostatics (saved)
    int itypeele;             // electrostatics: 0 particle-mesh Ewald, 1 cutoff (saved)
    double kapa;              // Ewald splitting parameter, 1/Angstrom (saved with PME)
    int nfftx, nffty, nfftz;  // PME grid points per axis, -1 = chosen at set-up (saved with PME)
    int bsorder;              // B-spline order of PME (saved with PME)
    bool bflushlog;           // flush the log after each printed block of a run (saved)
    bool bflushene;           // flush the energy profile after each frame (saved)
    bool bflushtrj;           // flush the trajectory after each frame (saved)
    bool btablook;            // tabulated spline kernels for the nonbonded terms (saved)
    bool bnbopt;              // nonbonded optimisation classes (saved)
    int itabnppan;            // spline intervals per Angstrom of the kernel tables (saved)
    int nnbopt;               // number of nonbonded optimisation classes (saved)
    int frqresortcrd;         // steps between spatial re-sorts of a serial run; <= 0 never (saved)
    int frqstopRT;            // steps between removals of overall translation/rotation; <= 0 never (saved)
    bool bshake;              // SHAKE constraints on (saved)
    int shaketype;            // SHAKE kind (saved)
    double shaketol;          // SHAKE tolerance (saved)
    double shakescale;        // SHAKE scaling factor (saved)
    int shakemaxite;          // SHAKE iteration limit (saved)
    bool shake2para;          // SHAKE setting kept in the setup file (saved)
    int iintegrationtype;     // 0 leap-frog, 1 Verlet, 2 velocity Verlet (saved)
    int iensembletype;        // 0 NVT, 1 NPT, 2 NVE (saved)
    int itcouplingtype;       // 0 Langevin, 1 Nose-Hoover, 2 Berendsen, 3 none, -1 unset = none (saved)
    int ipcouplingtype;       // 0 Langevin piston (saved)
    double pmass[6];          // piston masses xx, yy, zz, xy, xz, yz (saved)
    bool bpmassgiven;         // the piston masses were given (a key, or a setup file that carries them): a
                              // run at constant pressure needs them, 0 included
    double pgamma;            // piston collision frequency (saved)
    double pxx, pyy, pzz;     // reference pressures, atm (saved)
    double tmass;             // thermostat mass (saved)
    double tbath;             // bath temperature, K (saved)
    double tref;              // reference temperature, K (saved)
    double tinit;             // initial temperature, K (saved)
    double tfinal;            // final temperature, K (saved)
    double timestep;          // time step, ps (saved)
    double timeTcoup;         // temperature-coupling time, ps (saved)
    int ncycnose;             // Nose-Hoover cycle count (saved)
    double tolnosescal;       // Nose-Hoover scaling tolerance (saved)
    double nstep;             // steps of a run, an integer held as a double (saved)
    int nprint;               // print period, steps (saved)
    int frqrst;               // restart-file period, steps (saved)
    int frqcrd;               // coordinate-output period, steps (saved)
    int frqene;               // energy-profile period, steps (saved)
    double lngfric;           // default Langevin friction coefficient, 1/ps (saved)
    int irandgs;              // stream of the engine's random generator (saved)
    int irandseed;            // random seed (saved)
    int irandtype;            // generator kind: 1 "new", else "old" (saved)
    double sdhstep;           // steepest-descent initial step, Angstrom (saved)
    double sdtolE;            // steepest-descent tolerance on the energy change, kcal/mol (saved)
    double sdtolF;            // steepest-descent tolerance on the force (saved)
    double sdtolHstep;        // steepest-descent tolerance on the step size (saved)
    int frqtrj;               // trajectory-frame period, steps (saved)
    int itrjfmt;              // trajectory format: 0 own frame format, 1 CHARMM DCD (saved)
    int nstepnewtrjfile;      // steps per trajectory file; <= 0 one file (saved)
    CmdString trjfile;        // trajectory file; empty = none written (saved)
    CmdString rstfile;        // restart file; empty = none written (saved)
    CmdString enefile;        // energy-profile file; empty = none written (saved)
    bool blambdyn;            // lambda dynamics on (saved)
    double masslambda;        // mass of the lambda particle (saved)
    double reftlambda;        // reference temperature of lambda dynamics, K (saved)
    double betalambda;        // friction factor of lambda dynamics (saved)
    bool bperiodiclambda;     // lambda is periodic (saved)
    double nbsoft;            // soft minimum nonbonded distance, Angstrom; in force above 0.001
    double centergroupdrifttol;  // drift of the centre group before all atoms are shifted back, Angstrom (saved)
    bool brestart;            // the run continues an earlier one: outputs are resumed, the log kept
    CmdElectronicField exelectronicfield0;  // external electric fields (saved)
    CmdElectronicField exelectronicfield1;
    CmdElectronicField exelectronicfield2;
    bool bdomaindecompose;    // parallel division by domain decomposition
    bool bfftdecompose;       // parallel division by PME slabs (with bdomaindecompose off)
    int frqredivide;          // a parallel run re-divides at every so many neighbour updates
    bool beneskip[ENESKIP_COUNT];  // energy terms left out of every evaluation

private:
    // copies the fields of the run-control block from o
    void CopySaved(const CmdCtrlPara& o);

    mutable std::atomic<bool> bstoprequest;  // a stop was requested by a signal
    mutable std::atomic<bool> bmdrunning;    // dynamics or a minimisation is in progress

    static_assert(std::atomic<bool>::is_always_lock_free,
                  "the stop flags must be usable from a signal handler");
};

#endif
