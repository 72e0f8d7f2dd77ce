// CmdTrjIo: trajectory files, written and read.
//
// The engine's instance writes the frames of dynamics runs and
// minimizations; the interpreter's instance (g_trj) reads the program's own
// format back: a list of input files, a frame cursor over them, and a lookup
// by time.  Three formats are written, each in the writing machine's byte
// order; every frame holds the atoms in topology order, coordinates in
// Angstrom as float32, times in ps, cell angles in degrees.
//
// Own format (magic "QEXTRJFF"; "KIVELTRJ" is read too, either in any letter
// case): a 64-byte header
//     char[8] magic, int32 2 (version), int32 n (atoms), int32 10, 11 x int32 0
// then frames of 12n + 52 bytes back to back:
//     n x (float32 x, y, z); float32 a, b, c, alpha, beta, gamma;
//     float32 step; float32 time = step * dt; float32 0.0, -0.0, -1.0, -2.0;
//     int32 2.
// A file holds (size - 64) / (12n + 52) frames.
//
// CHARMM DCD (written only): records framed by their int32 byte count.
// "CORD" with 20 control words (frames in the file, first step, frame interval, last step,
// 0, 0, 0, degrees of freedom, 0, the run's time step in AKMA units as
// float32 (0x3D2790E2 for 2 fs; 2 fs for a minimization), 1 when the cell
// is valid, 0 x 8, 33); a title record of
// three 80-byte lines; the atom count; then per frame the cell record (six
// float64, lower triangle h11 h21 h22 h31 h32 h33 of the cell's shape
// matrix, only with a valid cell) and the x, y and z records (float32).
//
// Per-frame-header format (written only): every frame is a 216-byte header
// followed by n x (float32 x, y, z):
//     0 "TAVIRTRJ"; 8 int32 2; 12 float64 2.0; 20 int32 216; 24 int32 12n;
//     28 int32 n; 32 int32 step; 36 int32 0; 40 float32 step * timestep;
//     44 4 zero bytes; 48 int16 lattice type; 50 int16 4;
//     52 6 x float64 shape-matrix lower triangle; 100 zeros.
// Offsets 24, 48, 50 and 52 change only with frames written while the cell
// is valid: otherwise they keep the last valid frame's values (zeros before).
#ifndef TAVIR_MDTRJIO_H
#define TAVIR_MDTRJIO_H

#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/mdfilemark.h"
#include "base/mdstring.h"

class CmdCrystalUnit;
class CmdCtrlPara;
class CmdPSF;
class CmdPSF_AtomGroup;
class CmdReactCoord;
class CmdTrjResult;

// The time window of the trajectory analyses, ps: a negative start or end
// sets no limit, a stride below 1e-5 takes every frame (IsFrameInWindow).
struct tmdtrj_window_ {
    double timestart = -1.0;
    double timeend = -1.0;
    double timestride = -1.0;
};

// One frame of the own format as the frame walk hands it to an analysis.
struct tmdtrj_frame_ {
    const float* values = nullptr;  // the frame as stored: 3n coordinates, a b c alpha beta gamma,
                                    // step, time, four marks, the int32 2 (3n + 13 words)
    int natoms = 0;
    float time = 0.0f;              // ps
    long step = 0;                  // the step word truncated toward zero
    int ifile = 0;                  // index of its file in the input list
    long long iframe = 0;           // index of the frame in its file
};

// Where an analysis loads its frames and what it evaluates there: the
// engine's arrays, or a working copy of the molecular system's.  Topology
// atom i sits at x[3 * o2n[i]] with mass[o2n[i]] (o2n null: at i).
struct tmdtrj_target_ {
    int natoms = 0;                  // frames of another atom count are skipped
    double* x = nullptr;             // 3 per atom, Angstrom
    const double* mass = nullptr;    // amu
    const int* o2n = nullptr;        // topology index -> index of these arrays
    CmdCrystalUnit* cell = nullptr;  // takes every frame's cell (may be null)
    const double* ref1 = nullptr;    // reference sets, indexed like x (may be null)
    const double* ref2 = nullptr;
    const char* whose = "the engine";  // names the atom count in messages
};

// How a rewrite writes its frames.
struct tmdtrj_rewrite_ {
    int itrjfmt = 0;        // 0 the own format, 1 CHARMM DCD, else the per-frame-header format
    long frqtrj = 0;        // above 0: only the frames whose step is a multiple of it
    double timestep = 0.0;  // above 0 (ps): a frame's time becomes step x timestep; else it keeps its own
    int ndegfree = 0;       // degrees of freedom for a DCD header; 0: 3 per atom
};

// What the frame walk does at its stations; every member may be empty.
struct tmdtrj_walk_ {
    enum { GO = 0, NEXTFILE = 1, STOP = 2 };
    // an input file passed its header check (frames may follow)
    std::function<void(const CmdString& name, int natoms)> onfile;
    // a taken frame, read whole: GO, NEXTFILE (the rest of this file is
    // left) or STOP (no further frame of any file)
    std::function<int(const tmdtrj_frame_& frame)> onframe;
    // the walk of a file that passed its header check is over; it is still open
    std::function<void(const CmdString& name)> onfileend;
};

// Counts of a frame walk.
struct tmdtrj_walkcount_ {
    long long files = 0;     // input files listed
    long long readable = 0;  // files that passed their header and atom-count checks
    long long frames = 0;    // whole frames of the readable files
    long long looked = 0;    // frames whose time was read
    long long inrange = 0;   // frames within timestart and timeend
    long long taken = 0;     // frames also on the stride, handed to onframe
    float tfirst = 0.0f;     // smallest and largest time of the frames looked at, ps
    float tlast = 0.0f;
    bool stopped = false;    // a stop request ended the walk
    bool cut = false;        // it ended the walk before a frame that was to be looked at
};

class CmdTrjIo {
public:
    enum {
        KIVEL_HEADER_BYTES = 64,     // own-format file header
        KIVEL_FRAME_EXTRA = 52,      // own-format frame bytes besides the 12n of coordinates
        FRAME_HEADER_BYTES = 216     // per-frame header
    };

    CmdTrjIo();
    virtual ~CmdTrjIo();

    // ------------------------------------------------------------ writing
    // Writes one frame when one is due: only on the file-writing process,
    // only when para.frqtrj > 0 and step is a multiple of it (otherwise true
    // at once).  natoms atoms; x holds positions in Angstrom, 3 per atom, and
    // topology atom i is read at x[3 * o2n[i]] (o2n null: at x[3 * i]).
    // cell gives the cell values and shape (an unset cell writes -1, -1, -1,
    // 90, 90, 90 in the own format and no cell in the others).  ndegfree is
    // the engine's degree-of-freedom count (DCD header only).  dt is the
    // time step in ps of the own format's frame time and of the size report
    // (dynamics: para.timestep, minimization: 0).  fp: a stream of the
    // caller's to write to, or null for the object's own file (opened at the
    // first due frame: on a resumed run, para.brestart and step > 0, the old
    // own-format file is continued after the frame of step - frqtrj and cut
    // there).  Format from para.itrjfmt: 0 own, 1 DCD, else per-frame header.
    // time, when given, is the frame's time in ps stored in place of step
    // x dt (own format) or step x para.timestep (per-frame header).
    // False after a message when the file cannot be opened, positioned,
    // written, flushed or closed; the object's file is then closed.
    bool WriteTrjFrame(long step, double dt, int natoms, const double* x, const int* o2n,
                       const CmdCrystalUnit& cell, int ndegfree, const CmdCtrlPara& para, FILE* fp,
                       const float* time = nullptr);

    // Output name: with interval > 0, "_%010ld" of step goes before the last
    // "." of the file-name part (after the last '/'), or at the end when that
    // part has no "." past its first character.  A name that differs from
    // the current one closes the open file; the same name keeps it open.
    void SetTrjFileName(const CmdString& name, long step, int interval);
    const CmdString& GetTrjFileName() const { return m_trjfilename; }
    static CmdString MakeTrjFileName(const CmdString& name, long step, int interval);
    // The file of a run with a new file every `interval` steps that holds
    // the frames before `step` (a frame step of a resumed run that begins no
    // file): of the files of this name made for a step before it, the one of
    // the latest step; the one of the interval's multiple below `step` when
    // there is none.  *start: the step it is named after.
    static CmdString ResumedFileName(const CmdString& name, long step, int interval, long* start);

    // Closes the open file, if any; false (reported) when the last buffered
    // bytes could not be written or the close failed (the file is then cut
    // back to its last whole frame).
    bool CloseFile();
    // The writer's file holds every frame written (buffered frames written
    // out, flushtrj=off): the restart file of the step written next is one
    // it continues.  False after a message when they could not be written,
    // or frames still buffered were lost with a failed write (the file is
    // cut back to its last whole frame).  True without a file.
    bool Whole();
    bool IsOpen() const { return m_fp != nullptr; }

    // Stages.  The last due frame of a stage (a run, or a minimization:
    // para.nstep) closes the file whole, and the writer holds it for the
    // next stage: one that names it again appends its frames (the file is
    // reopened after its last frame, when it is still as the stage left
    // it; else it is started anew).  A stage can append only in the file's
    // format: CanAppend is true when no file is held, false after a message
    // naming the file and the way on (another trjfile).  A CHARMM DCD file
    // takes frames of one interval and time step (its header holds one of
    // each): a stage with others gives it up here, after a "*" line, and
    // starts it anew.  CloseFile (and a new name) gives the file up.
    bool CanAppend(const CmdCtrlPara& para);
    // the name of the file the writer has open or holds for the next stage;
    // empty when none
    CmdString HeldFileName() const;

    // Resume seek on the open own-format file: positions it right after the
    // frame of step - frqtrj (found by the exact value its writer stored for
    // that step, so that runs of any length resume) and cuts the file there,
    // so that no frame of the abandoned run follows.  natoms: the atom count
    // of the frames.  False when para.itrjfmt is not the own format, no file
    // is open or no such frame exists (after a message).
    bool SeekOver(long step, double dt, int natoms, const CmdCtrlPara& para);
    // A resumed run that writes its first frame at step can continue the
    // output file (read only: nothing changes; true at once where no file is
    // written or one is open).  False after a message naming the file.
    bool CanContinue(long step, int natoms, const CmdCtrlPara& para);
    // The first frame of a run, at step, continues a file of the run before
    // (para.brestart, step > 0), and the writer's name is that file's: the
    // trajectory file, or with a new file every so many steps the one
    // holding the frames before step; false when the frame begins a file.
    bool ResumesFile(long step, const CmdCtrlPara& para);

    // ------------------------------------------------------------ reading
    // Own-format header of m_fp: magic, version, atom count into m_natoms
    // (refused below 1), reserved words; leaves m_fp right after it.  A
    // refused header logs nothing: why names the cause ("it is a CHARMM DCD
    // file", ...).
    bool ReadKivelHeader(CmdString* why = nullptr);

    // The file opens and holds the own format's header; otherwise false
    // after "** F is not a trajectory of the own format ...: <why>" (a file
    // that does not open is reported by the opening).
    static bool IsOwnFormatFile(const CmdString& name);
    // A trajectory is read in several passes (its frames counted from its
    // size, then read where they lie, again by each command that walks the
    // list): a FIFO, which gives its bytes once, is refused before anything
    // is read, with "** trajectory \"F\" is a FIFO: ..." and true.
    static bool RefusesFifo(const CmdString& name);

    void clearInTrjfile();
    // Appends name when it opens for reading (a missing file is left out
    // without a message); clear empties the list first.
    void addInTrjfile(const CmdString& name, bool clear);
    const std::vector<CmdString>& GetInTrjfiles() const { return m_trjinfiles; }

    // Closes the file and puts the cursor before the first frame.
    void TrjRewind();

    // Moves the cursor to the next frame of the input list and loads it:
    // frame atom i goes to x[3 * o2n[i]] (o2n null: x[3 * i]); the frame's
    // cell, when it has one (a, b, c > 0), becomes cell's a, b, c, alpha,
    // beta, gamma and a cell with a lattice type is rebuilt and stored; cell
    // may be null.  A file whose atom count is not natoms is skipped with a
    // message.  False when nothing was loaded (the next call goes on with
    // the next file); after the last frame of the last file false with
    // GetCurTime() -1 until rewound.
    bool TrjReadNextFrame(int natoms, double* x, const int* o2n, CmdCrystalUnit* cell);
    // The last TrjReadNextFrame passed over a file or a frame it refused
    // (with its "**" message), not just the end of the list.
    bool CursorRefused() const { return m_cursorrefused; }

    // Loads the frame of the input list at time (ps) into the system: the
    // first frame whose float32 time matches (TimeMatches), or, for a time
    // below -1e-5, the last frame of the first file with frames.  Files
    // whose atom count is not the system's are skipped with a message.  The
    // frame's cell (a, b, c > 0) updates a system cell that is set up.  The
    // file is closed afterwards and the cursor is not moved.  stop, when
    // given, ends the search once a stop was requested.
    bool TrjGetCoord(double time, CmdPSF* psf, const CmdCtrlPara* stop);

    // Makes m_buf hold at least n values; always true.
    bool AllocBuf(long long n);

    // ------------------------------------------- input report and frame walk
    // One log line per input file ("Trj file %s \t has %d frames from %g ps
    // to %g ps"); the frame total, the first file's first time and the last
    // file's last time (0 when that file gives none) into the outputs that
    // are not null.  Closes the reader's file first.
    void ReportTrjInfo(long long* nframes, double* timestart, double* timeend);

    // The frame loop of every trajectory analysis: closes the reader's file,
    // then opens each input file in list order, checks its header (a file
    // whose atom count is not natoms is skipped, with a message naming
    // `whose` count; natoms < 1 takes the first readable file's count) and
    // walks its frames by their time words; a frame in the window is read
    // whole and handed to onframe.  A frame holding a value that is not a
    // finite number is reported and passed over; a short read ends the file.
    // stop (may be null) is tested before every file and every frame: once
    // a stop is requested no frame is read, the remaining files still pass
    // onfile and onfileend.  The cursor values are not changed and the
    // reader's file is closed at the end.  A walk that hands no frame to
    // onframe, unless a stop ended it, reports why (NoFrameCause).
    tmdtrj_walkcount_ WalkFrames(const tmdtrj_window_& window, int natoms, const char* whose,
                                 const CmdCtrlPara* stop, const tmdtrj_walk_& walk);
    // Why a walk of these counts took no frame: no input file, none
    // readable, no frame in the files, none in the window or on its stride,
    // or none that could be read; empty when a frame was taken or a stop
    // ended the walk.
    static CmdString NoFrameCause(const tmdtrj_walkcount_& count, const tmdtrj_window_& window);
    // Loads a frame into a target: its coordinates (frame and target atom
    // counts are equal) and, when it has one (a, b, c > 0), its cell into a
    // target cell that is set up (rebuilt and stored).
    static void LoadFrame(const tmdtrj_frame_& frame, const tmdtrj_target_& target);
    // a, b, c (Angstrom), alpha, beta, gamma (degrees) into a cell that is
    // set up, when a, b and c are positive
    static void ApplyFrameCell(const double* abc, CmdCrystalUnit* cell);

    // ------------------------------------------ analyses (one file each)
    // Time series (mdtrjcalc.cpp): every taken frame is loaded into target
    // and each coordinate evaluated there (CmdReactCoord::CalcValue with the
    // target's arrays, reference sets and cell: displacements at their
    // minimum image, as restraints take them) gives one line, "%.3f %.8g  #step
    // %ld" (time, value, step), or with a result count c above 0 the time,
    // c values "%.8g " and "#step %ld".  Logs "Total %d frames processed";
    // returns the frames processed.
    long long TrjCalc(const tmdtrj_window_& window, const tmdtrj_target_& target, std::vector<CmdReactCoord>* rcs,
                      CmdTrjResult* out, const CmdCtrlPara* stop);

    // Radial distribution function (mdtrjrdf.cpp) of the target groups'
    // mass centres around the reference groups' (images of the reference
    // centres included) over the taken frames: pairs with startpos <= r <
    // cutoff share their weight between the two nearest bin edges; the table
    // "%g %g" (r, g(r)) of int(cutoff / binsize) rows is normalised to the
    // sphere of radius cutoff.  Groups hold topology indices.  Without a
    // pair every row is 0 (with a warning); without a frame nothing is written.
    // Returns the frames processed.
    long long TrjCalcRg(const tmdtrj_window_& window, const tmdtrj_target_& target,
                        const std::vector<CmdPSF_AtomGroup>& refgroups, const std::vector<CmdPSF_AtomGroup>& targroups,
                        double cutoff, double startpos, double binsize, CmdTrjResult* out, const CmdCtrlPara* stop);
    // The histogram part, for one set of centres: adds every pair of
    // reference centre (and its images by the cell's translations) and
    // target centre within [startpos, cutoff) to h (int(cutoff / binsize)
    // + 1 bins); returns the pairs counted.
    static long long AddRdfPairs(const double* refc, int nref, const double* tarc, int ntar,
                                 const CmdCrystalUnit* cell, double cutoff, double startpos, double binsize,
                                 std::vector<double>* h);

    // Energies (mdtrjene.cpp): every taken frame is loaded into target (the
    // engine's arrays), energy(step, &potential) evaluates it, "\n##step=
    // %ld time= %.3f ps Potential: %.8g kcal/mol" is logged and print()
    // logs the energy table.  A frame whose evaluation fails ends the walk.
    // Logs "Total %d frames processed"; returns the frames evaluated, -1
    // after a failed evaluation.
    long long TrjEne(const tmdtrj_window_& window, const tmdtrj_target_& target,
                     const std::function<bool(long, double*)>& energy, const std::function<void()>& print,
                     const CmdCtrlPara* stop);

    // Rewriting (mdtrjout.cpp): the taken frames into one file `name`, in
    // how.itrjfmt.  TrjOut writes the frames as they are: in the own
    // format behind the first readable input file's header, unchanged but
    // for the time (how.timestep), so that a plain cut is a byte copy;
    // inputs of another atom count are skipped.  TrjOutTransCenter loads
    // every taken frame into target, moves the mass centre of `centre` to
    // the origin and wraps the image groups whole into the target's cell
    // first.  Only frames whose step is a multiple of how.frqtrj (when
    // above 0) are written; DCD and the per-frame-header format make a
    // complete file of their own (a DCD's header gives the step of its first
    // frame, the steps between frames and the time per step of the frames
    // written, with a warning when they are not evenly spaced).  Both log
    // "total %d of %d frames saved to file %s" (frames written, frames
    // within timestart and timeend) and put the file in place only when
    // every write succeeded; false (reported) when the output does not
    // open, a write fails, or no frame was read or written.  Only the
    // process that writes files writes.
    bool TrjOut(const CmdString& name, const tmdtrj_window_& window, const tmdtrj_rewrite_& how,
                const CmdCtrlPara* stop);
    bool TrjOutTransCenter(const CmdString& name, const tmdtrj_window_& window, const tmdtrj_rewrite_& how,
                           const CmdPSF_AtomGroup& centre, const std::vector<CmdPSF_AtomGroup>& imggroups,
                           const tmdtrj_target_& target, const CmdCtrlPara* stop);
    // Moves the group's mass centre to the origin (every atom moves) and
    // wraps each image group whole into a valid cell; topology indices.
    static void RecentreFrame(const CmdPSF_AtomGroup& centre, const std::vector<CmdPSF_AtomGroup>& imggroups,
                              const tmdtrj_target_& target, const int* map);

    // Cluster search (mdtrjcluster.cpp).  In every taken frame loaded into
    // target: compact clusters of nmember cluster-search groups (mass
    // centres, with their images by the cell's translations) within radius
    // (Angstrom) of a seed, taken greedily by the smallest mean square
    // radius, no group in two clusters of a frame; one log line per cluster
    // with its rg and the residue numbers (resid[g] for group g) of its
    // members.  nmember >= 2 and radius > 0 (the command refuses others).
    // Logs "Total %d frames searched"; returns the frames searched.
    long long TrjCluserSearch(const tmdtrj_window_& window, const tmdtrj_target_& target,
                              const std::vector<CmdPSF_AtomGroup>& groups, const std::vector<CmdString>& labels,
                              double radius, int nmember, const CmdCtrlPara* stop);
    // the largest number of choices one seed may try by default
    static const long long kMaxClusterChoices = 2000000;
    // One frame: points holds (K + 1) G centres (point (t + 1) G + g is
    // group g moved by image translation t); logs the frame's clusters, each
    // as the labels of its groups (segment:residue) in group order.
    // maxchoices: the most choices one seed may try (a seed with more
    // partners keeps its nearest ones, with a warning).
    static void SearchCluser(int iframe, double time, int ngroups, int nimagepoints, const double* points,
                             double radius, int nmember, const std::vector<CmdString>& labels,
                             long long maxchoices = kMaxClusterChoices);
    // contact lists of the G real groups: point indices e != j within radius
    // of point j, in the grid's scan order (a pair of real groups in both)
    static void BuildContactListInCluser(std::vector<std::vector<int>>* lists, int ngroups, int npoints,
                                         const double* points, double radius);
    // The most compact cluster of nmember points that holds candidates[0]
    // (every choice of nmember - 1 of the others is tried); its mean square
    // radius into *msr.
    static std::vector<int> FindSmallestCluster(const double* points, const std::vector<int>& candidates,
                                                int nmember, double* msr);
    // mean square distance of the n indexed points from their mean (A^2)
    static double CalcRadiusGyrationS(const int* indices, int n, const double* points);

    // Neighbour search (mdtrjnear.cpp).  In every taken frame loaded into
    // target, for each centre group: the target groups whose mass centre
    // lies within cutoffd of the centre's (minimum image) are listed
    // ("%.3f %d %d " time, count within cutoffr, count, then " %d %.2f %d"
    // residue, distance, image per near target; several centres put the
    // centre's residue first); a target closer than cutoffa associates
    // until it leaves cutoffd.  After each file the associations so far are
    // summarised, those still open counted up to the last frame taken and
    // marked so ("none" for the times of a centre without any).  cid/tid:
    // the residue numbers that name centres and targets.  Logs "Total %d frames processed"; returns the frames.
    long long TrjSearchNearBatch(const tmdtrj_window_& window, const tmdtrj_target_& target,
                                 const std::vector<CmdPSF_AtomGroup>& centres, const std::vector<int>& cid,
                                 const std::vector<CmdPSF_AtomGroup>& targets, const std::vector<int>& tid,
                                 double cutoffd, double cutoffa, double cutoffr, CmdTrjResult* out,
                                 const CmdCtrlPara* stop);

    // ------------------------------------------------- frame time rules
    // Stored times are float32: a frame time t matches a wanted time within
    // max(1e-5, 2 float32 ulps of t) ps.
    static double TimeTolerance(float t);
    static bool TimeMatches(float t, double time);
    // The window of the trajectory analyses: t not before timestart and not
    // after timeend (each ignored when negative), and a multiple of
    // timestride (ignored below kMinTimeStride) within the tolerance on
    // either side.
    static constexpr double kMinTimeStride = 1e-5;  // ps
    static bool IsFrameInWindow(float t, double timestart, double timeend, double timestride);

    // ------------------------------------------------------- cursor state
    int GetNumAtoms() const { return m_natoms; }
    long long GetCurFileIndex() const { return m_ifile; }
    long long GetCurFrameIndex() const { return m_iframe; }
    long long GetNumFramesCurFile() const { return m_nframes; }
    int GetCurStep() const { return m_curstep; }
    float GetCurTime() const { return m_curtime; }
    // a, b, c (Angstrom), alpha, beta, gamma (degrees) of the frame last
    // loaded by the cursor or the lookup
    const double* GetCurCell() const { return m_curcell; }
    long long GetBufCapacity() const { return m_nbuf; }

private:
    CmdTrjIo(const CmdTrjIo&) = delete;
    CmdTrjIo& operator=(const CmdTrjIo&) = delete;

    // writer parts (mdtrjio_write.cpp)
    FILE* OpenOutput(long step, double dt, int natoms, const CmdCtrlPara& para);
    // the byte offset just after the frame of step - frqtrj in fp
    bool FindContinuation(FILE* fp, long step, int natoms, const CmdCtrlPara& para, long long* end) const;
    bool WriteKivelFrame(FILE* fp, long step, float time, int natoms, const double* x, const int* o2n,
                         const CmdCrystalUnit& cell);
    bool WriteDcdFrame(FILE* fp, long step, int natoms, const double* x, const int* o2n,
                       const CmdCrystalUnit& cell, int ndegfree, const CmdCtrlPara& para);
    // Puts the frame count and the steps of the first and last frame written
    // (and, above 0, the steps between frames and the time per step, ps, in
    // place of the run's frqtrj and timestep) into the DCD header of fp, when
    // fp holds one of this object's; a stream that cannot seek keeps the
    // header as written.  False when the header could not be written.
    bool FinishDcdHeader(FILE* fp, long interval = 0, double delta = 0.0);
    // the end of a stage's frames: the file closed whole and held for the
    // next stage
    bool EndStage();
    // the held file reopened after its last frame; null (the file to be
    // started anew) when it is not as the stage before left it
    FILE* ReopenHeld(const char* name);
    // the format, frame interval and time step of the file just opened
    void KeepOutputSettings(const CmdCtrlPara& para);
    bool WriteHeaderFrame(FILE* fp, long step, float time, int natoms, const double* x, const int* o2n,
                          const CmdCrystalUnit& cell);
    void ReportFrameSize(int natoms, double dt, const CmdCtrlPara& para) const;
    // reports a failed write on out (its cause: err, or the stream's); closes
    // the own file and cuts it back to its last whole frame at or before the
    // start of the failed frame (an offset, -1 unknown); frames still
    // buffered that did not reach the file are then lost (Whole)
    bool FailWrite(bool callerstream, FILE* out, long long frameStart, int err = 0);
    // the file's frames: the offset of the first and the bytes of each, for
    // frames of fmt with natoms atoms (withcell: DCD frames with a cell);
    // the own file's so far, before its header is written too
    void NoteFrameLayout(int fmt, int natoms, bool withcell, long long frameStart);
    // the end of the last whole frame of the own file at or before end
    long long WholeFramesEnd(long long end) const;

    // the rewrite of TrjOut and TrjOutTransCenter (centre null: none)
    bool Rewrite(const CmdString& name, const tmdtrj_window_& window, const tmdtrj_rewrite_& how,
                 const CmdPSF_AtomGroup* centre, const std::vector<CmdPSF_AtomGroup>* imggroups,
                 const tmdtrj_target_* target, const CmdCtrlPara* stop);

    // reader parts (mdtrjio_read.cpp)
    bool OpenCursorFile(int natoms);
    bool ReadCursorFrame(int natoms, double* x, const int* o2n, CmdCrystalUnit* cell);
    void CloseInput();  // closes m_fp without a report (reading)
    void ResetCursorValues();
    // opens m_fp and reads the header (IsOwnFormatFile)
    bool OpenOwnFormat(const CmdString& name);
    // natoms < 1: any atom count
    bool OpenForScan(const CmdString& name, int natoms, const char* whose, long long* nframes);
    bool WalkFile(int ifile, const tmdtrj_window_& window, long long nframes, const CmdCtrlPara* stop,
                  const tmdtrj_walk_& walk, tmdtrj_walkcount_* count);
    // What a read of an own-format frame found: the frame, the end of the
    // file, a frame out of place (its fixed words after the step and time
    // are not 0, -0, -1, -2 and 2: bytes inserted or lost before it shift
    // every frame after them), or a frame that holds a value that is no
    // finite number.  Out of place and not finite are said on a line.
    enum { FRAME_READ = 0, FRAME_END = 1, FRAME_MISPLACED = 2, FRAME_NOTFINITE = 3 };
    // Frame iframe (-1: the next) of the open file whole, into m_buf.
    int ReadFrameValues(long long iframe, const char* name);
    // The step and time words of frame k of the open file, with the fixed
    // words after them; a misplaced frame is said unless quiet.
    int ReadFrameTail(long long k, const char* name, float* step, float* time, bool quiet = false);
    // the "*" line of misplaced frame k (0-based) of a file of natoms
    // atoms, which ends the file's frames
    static void TellMisplacedFrame(long long k, int natoms, const char* name);
    // the five fixed words that end a frame of the own format, in place
    static bool FixedWordsInPlace(const void* words);

    FILE* m_fp;                          // open output file, or the current input file; owned
    CmdString m_trjfilename;             // output file name
    bool m_bfirstframe;                  // the writer's file has no frame yet
    // the format (itrjfmt; -1: none), frame interval (steps) and time step
    // (ps) of the output file open or held; what a held file was when the
    // stage before closed it
    int m_outfmt;
    int m_outfrq;
    double m_outdt;
    bool m_bheld;
    tfile_mark_ m_heldmark;
    // the step the file a resumed run continues is named after (a run with
    // a new file every so many steps); -1 otherwise.  A file begun after the
    // frame the run continues from is continued from its header.
    long m_resumestart = -1;
    // the marker of the header read last; the files told to hold theirs in
    // another letter case (once each)
    char m_marker[8] = {0};
    std::set<std::string> m_markertold;
    // the DCD header written last: its stream, offset, frame count and the
    // steps of its first and last frame (stream null: none to finish)
    FILE* m_dcdstream;
    long long m_dcdhead;
    long m_dcdframes, m_dcdfirst, m_dcdlast;
    // the own file's frame layout (NoteFrameLayout): the offset of its
    // first frame and the bytes of one (0: none known)
    long long m_framesat = 0;
    long long m_framebytes = 0;
    // a failed write lost frames still buffered: the file ends before the
    // last frame written (until the next run names its file)
    bool m_lostframes = false;
    std::vector<CmdString> m_trjinfiles; // input files, in order
    int m_natoms;                        // atoms of the trajectory (last header read or frame written)
    std::unique_ptr<float[]> m_buf;      // frame buffer (3n + 13 values), only ever grown
    long long m_nbuf;                    // capacity of m_buf in values
    unsigned char m_frameheader[FRAME_HEADER_BYTES];  // per-frame header image
    long long m_ifile;                   // input file at the cursor
    long long m_iframe;                  // frames already read from it; -1: no file open at the cursor
    long long m_nframes;                 // frame count of the current input file
    int m_curstep;                       // step of the frame last read; -1 before
    float m_curtime;                     // time (ps) of the frame last read; -1 before
    double m_curcell[6];                 // cell of the frame last loaded
    bool m_cursorrefused;                // see CursorRefused
};

#endif
