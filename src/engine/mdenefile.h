// CmdEneFile: writer of the binary energy profile of a run (magic "TAVIRENE").
//
// Layout, in the writer's byte order without padding: 8-byte magic, int32
// machine stamp 2, int32 column count N, N column names (int32 length + text
// without terminator), then one row of N float32 per frame to the end of the
// file.  Columns: the step column ("MD Time (ps)" holding step * time step,
// or "MD step" holding the step when no time step is given), up to six
// reaction-coordinate values, then every energy slot present at the first
// frame of the file, in slot order (a resumed run keeps the columns of the
// file it continues).  termpeek reads these files.
#ifndef TAVIR_MDENEFILE_H
#define TAVIR_MDENEFILE_H

#include <cstdio>
#include <functional>
#include <vector>

#include "base/mdfilemark.h"
#include "base/mdstring.h"

class CmdCtrlPara;

class CmdEneFile {
public:
    enum {
        NSLOTS = 56,  // energy slots of the engine
        MAXRC = 6     // reaction coordinates written as columns, at most
    };

    // Gives the column name of an energy slot 0 .. NSLOTS-1.
    typedef std::function<CmdString(int)> SlotNameFn;

    CmdEneFile();
    virtual ~CmdEneFile();

    // Writes the header of a file in this layout with the given column
    // names at the position of fp (also the steering report's binary
    // format); false after a message.
    static bool WriteHeader(FILE* fp, const std::vector<CmdString>& names);

    // Flushes and closes the open file, if any, and forgets its columns
    // (also those of a file held for the next stage).  False (after a
    // message) when the last buffered frames could not be written or the
    // close failed; the file then ends with its last whole frame.
    bool CloseFile();

    // Pushes the frames still buffered into the file (those of a run that
    // flushes no frame one by one); false, after a message, when they could
    // not be written: the file is then cut back to its last whole frame and
    // closed, and the next frame starts it anew.  True with no file open.
    bool Flush();

    // Stages.  The end of a stage (a run, or a minimization) closes the
    // file whole and holds it, with its columns, for the next stage: one
    // that names it again appends its frames after the last one there,
    // when the file is still as this stage left it (the same file, size and
    // modification time); else that stage starts it anew, after a "*" line
    // (the old file moved aside when backups are on).  False as Flush.
    bool EndStage();
    // the name of the file open or held for the next stage; empty when none
    CmdString HeldFileName() const;

    // Takes a new file name; a different name (case counts) closes the open
    // file so that the next frame starts a new one, the same name keeps it.
    void SetFileName(const CmdString& name);
    const CmdString& GetFileName() const { return m_filename; }
    bool IsOpen() const { return m_fp != nullptr; }

    // Appends one frame of a run at step; timestep in ps (<= 0: the step
    // column holds step numbers).  present/values are the engine's NSLOTS
    // energy present flags and values (kcal/mol); nrc reaction coordinates
    // give their names and current values (the first MAXRC are written).
    // Opens the file and writes its header at the first frame; on a resumed
    // run (cp.brestart, step > 0) continues the old file after the frame
    // that precedes step, with the columns of that file (those an earlier
    // stage of the run chose, whatever is present now), and cuts off what
    // followed it.  cp also gives the energy period (cp.frqene), the flush
    // setting (with cp.bflushene every frame reaches the file whole before
    // the call returns) and, for an empty name, the file name.  Only the
    // file-writing process writes; elsewhere it returns true at once.
    // False after a message on any failure: the file is then cut back to
    // its last whole frame and closed, and the caller must stop writing.
    bool WriteEneFrame(long step, double timestep, const bool* present, const double* values, int nrc,
                       const CmdString* rcnames, const double* rcvalues, const SlotNameFn& slotname,
                       const CmdCtrlPara& cp);

    // Before a step whose frame is due moves any atom: opens the file as
    // WriteEneFrame would and makes sure it can grow by the frame (and the
    // header of a file still to be begun), by writing that many bytes and
    // taking them back, so that a file-size limit or a full disk fails the
    // frame while the state the last whole step left is still at hand.
    // Only with cp.bflushene (buffered frames reach the file later) and on
    // a regular file; elsewhere true at once.  False after a message, the
    // file cut back to its last whole frame and closed.
    bool Reserve(long step, double timestep, int nrc, const CmdString* rcnames, const SlotNameFn& slotname,
                 const CmdCtrlPara& cp);

    // Positions a reopened file just after the frame that precedes step by
    // cp.frqene and takes the file's energy columns as the slot list; nrc,
    // rcnames and slotname as in WriteEneFrame.  The frame is found by the
    // exact value its writer stored for that step, so that runs of any
    // length resume.  A file of the other byte order is refused: its frames
    // could not be continued in this machine's order.
    bool SeekOver(long step, double timestep, int nrc, const CmdString* rcnames, const SlotNameFn& slotname,
                  const CmdCtrlPara& cp);
    // A resumed run that writes its first frame at step can continue the
    // file: its step column and reaction coordinates are those of this run,
    // every other column names an energy term, and it holds the frame before
    // step (read only: nothing changes; true at once where no file is
    // written or the file is open already).  False after a message naming
    // the file and the column or the step.
    bool CanContinue(long step, double timestep, int nrc, const CmdString* rcnames, const SlotNameFn& slotname,
                     const CmdCtrlPara& cp);

    // The present slots that have no column in the profile this writer goes
    // on with: the open file's, the one held for this stage (while it is as
    // the stage before left it), or the one a resumed run found it can
    // continue (CanContinue); none for a file still to be begun.
    std::vector<int> SlotsLeftOut(const bool* present) const;

    // ": <cause>" of the last frame or reservation that failed for a cause
    // the system named (a file that could not be opened or written), else
    // empty: the run's line of the failed step names it too
    const CmdString& FailureCause() const { return m_cause; }

private:
    // The byte offset just after the frame of step - cp.frqene in fp, the
    // step of each frame found exactly from its stored value, and the energy
    // slots of the file's columns in column order; the offset of its first
    // frame and its column count into *datastart and *ncol.  False after a
    // message.
    bool FindContinuation(FILE* fp, long step, double timestep, int nrc, const CmdString* rcnames,
                          const SlotNameFn& slotname, const CmdCtrlPara& cp, std::vector<int>* slots,
                          long long* at, long long* datastart, int* ncolumns) const;
    void FillSlots(const bool* present);
    // The file of the next frame open (resumed, reopened when held, or
    // begun); false after a message.
    bool OpenForFrame(long step, double timestep, int nr, const CmdString* rcnames, const SlotNameFn& slotname,
                      const CmdCtrlPara& cp);
    // the file of the stage before reopened after its last frame; false
    // (the file to be begun anew) when it is not as that stage left it
    bool ReopenHeld();
    // A failed write (err its cause; what names it) ends the file: the
    // message, the file closed and cut back to its last whole frame (at most
    // to `end`, the offset the failed write began at), its columns
    // forgotten.  Always false.
    bool GiveUp(int err, long long end, const char* what);
    // the file is closed; what held it is forgotten
    void Forget();

    std::vector<int> m_iterms;  // energy slots of the columns, in column order
    FILE* m_fp;                 // the open file, or null
    CmdString m_filename;       // name of the file
    bool m_bheader;             // the open file has its header (written or found)
    long long m_datastart;      // offset of its first frame (with m_bheader)
    long long m_rowbytes;       // bytes of one of its frames (with m_bheader)
    std::vector<int> m_found;   // the energy slots of the file CanContinue found, until it opens
    bool m_bheld;               // a file closed whole at the end of a stage, for the next one
    tfile_mark_ m_heldmark;     // what that file was then
    CmdString m_cause;          // see FailureCause
};

#endif
