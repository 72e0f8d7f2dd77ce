// The result table of a trajectory analysis: a text file named by the
// command, or the log when no name is given or the file does not open.
//
// The file is written whole through the base file service: under a
// temporary name in its folder, renamed over the target (an older file moved
// aside first when backups are on) only when every write and the close
// succeeded; a device named as the output is written in place.  Only the process that writes
// files opens one; in a run of several processes the lines reach the log of
// the printing process only, so that every line is written once.
#ifndef TAVIR_MDTRJRESULT_H
#define TAVIR_MDTRJRESULT_H

#include <cstdio>

#include "base/mdstring.h"
#include "base/mdsysutility.h"

class CmdTrjResult {
public:
    CmdTrjResult();
    virtual ~CmdTrjResult();

    // The file name (empty: the log) and the backup rule of the command
    // line; true when the lines go to the file.
    bool Open(const CmdString& name, bool backup);
    bool IsFile() const { return m_file; }
    // nothing is written on a process that neither writes files nor prints
    void printf(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    // Puts the file in place; false, with "** failed on writing file ...",
    // when a write, the close or the rename failed (the target is then
    // left as it was).  True at once for the log.
    bool Close();
    // A table that a stop signal cut short says so, on a "#" line of its
    // own and in the log: `what` stopped after `taken` frames, of the
    // `frames` whole frames its trajectories hold.
    void NoteStopped(const char* what, long long taken, long long frames);

private:
    CmdTrjResult(const CmdTrjResult&) = delete;
    CmdTrjResult& operator=(const CmdTrjResult&) = delete;

    CsysOutFile m_out;
    FILE* m_fp;       // the output file or the log stream; null: nowhere
    bool m_file;      // m_fp is the output file
    bool m_ok;        // every write so far succeeded
    CmdString m_name;
};

// A binary output file written whole (a rewritten trajectory) through the
// base file service, as the table above.  Only the process that writes
// files opens it.
class CmdTrjOutFile {
public:
    CmdTrjOutFile();
    virtual ~CmdTrjOutFile();

    // False (reported) when the temporary file does not open, and on every
    // process that does not write files.
    bool Open(const CmdString& name, bool backup);
    FILE* Stream() const;
    bool Write(const void* p, size_t n);
    // a failed write through Stream() by another writer
    void MarkFailed() { m_out.fail(); }
    // the errno of the first failed write (0 when none failed or unknown)
    int Error() const;
    // Puts the file in place; false, with "** failed on writing file ...",
    // after a failed write, close or rename (the target stays as it was).
    bool Close();
    // Drops the temporary file; the target stays as it was.
    void Abandon();

private:
    CmdTrjOutFile(const CmdTrjOutFile&) = delete;
    CmdTrjOutFile& operator=(const CmdTrjOutFile&) = delete;

    CsysOutFile m_out;
    CmdString m_name;
};

#endif
