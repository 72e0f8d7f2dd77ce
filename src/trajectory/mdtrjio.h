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
// "CORD" with 20 control words (frames planned, 0, frame interval, last step,
// 0, 0, 0, degrees of freedom, 0, the time step 0.002 ps in AKMA units as
// float32 0x3D2790E2, 1 when the cell is valid, 0 x 8, 33); a title record of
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
#include <memory>
#include <vector>

#include "base/mdstring.h"

class CmdCrystalUnit;
class CmdCtrlPara;
class CmdPSF;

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
    // False after a message when the file cannot be opened, positioned,
    // written, flushed or closed; the object's file is then closed.
    bool WriteTrjFrame(long step, double dt, int natoms, const double* x, const int* o2n,
                       const CmdCrystalUnit& cell, int ndegfree, const CmdCtrlPara& para, FILE* fp);

    // Output name: with interval > 0, "_%010ld" of step goes before the last
    // "." of the file-name part (after the last '/'), or at the end when that
    // part has no "." past its first character.  A name that differs from
    // the current one closes the open file; the same name keeps it open.
    void SetTrjFileName(const CmdString& name, long step, int interval);
    const CmdString& GetTrjFileName() const { return m_trjfilename; }
    static CmdString MakeTrjFileName(const CmdString& name, long step, int interval);

    // Closes the open file, if any; false (reported) when the last buffered
    // bytes could not be written or the close failed.
    bool CloseFile();
    bool IsOpen() const { return m_fp != nullptr; }

    // Resume seek on the open own-format file: positions it right after the
    // first frame whose step f has |step - f - frqtrj| < 0.5 (float32) and
    // cuts the file there, so that no frame of the abandoned run follows.
    // natoms: the atom count of the frames.  False when para.itrjfmt is not
    // the own format, no file is open or no such frame exists.
    bool SeekOver(long step, double dt, int natoms, const CmdCtrlPara& para);

    // ------------------------------------------------------------ reading
    // Own-format header of m_fp: magic, version, atom count into m_natoms
    // (refused below 1), reserved words; leaves m_fp right after it.
    bool ReadKivelHeader();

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

    // ------------------------------------------------- frame time rules
    // Stored times are float32: a frame time t matches a wanted time within
    // max(1e-5, 2 float32 ulps of t) ps.
    static double TimeTolerance(float t);
    static bool TimeMatches(float t, double time);
    // The window of the trajectory analyses: t not before timestart and not
    // after timeend (each ignored when negative), and a multiple of
    // timestride (ignored below 1e-5) within the tolerance on either side.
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
    bool WriteKivelFrame(FILE* fp, long step, double dt, int natoms, const double* x, const int* o2n,
                         const CmdCrystalUnit& cell);
    bool WriteDcdFrame(FILE* fp, int natoms, const double* x, const int* o2n, const CmdCrystalUnit& cell,
                       int ndegfree, const CmdCtrlPara& para);
    bool WriteHeaderFrame(FILE* fp, long step, int natoms, const double* x, const int* o2n,
                          const CmdCrystalUnit& cell, const CmdCtrlPara& para);
    void ReportFrameSize(int natoms, double dt, const CmdCtrlPara& para) const;
    bool FailWrite(bool callerstream);  // reports a failed write; closes the own file

    // reader parts (mdtrjio_read.cpp)
    bool OpenCursorFile(int natoms);
    bool ReadCursorFrame(int natoms, double* x, const int* o2n, CmdCrystalUnit* cell);
    void CloseInput();  // closes m_fp without a report (reading)
    void ResetCursorValues();
    bool OpenForScan(const CmdString& name, int natoms, const char* whose, long long* nframes);
    bool ReadFrameValues(long long iframe, const char* name);

    FILE* m_fp;                          // open output file, or the current input file; owned
    CmdString m_trjfilename;             // output file name
    bool m_bfirstframe;                  // the writer's file has no frame yet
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
};

#endif
