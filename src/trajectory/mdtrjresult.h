// The result table of a trajectory analysis: a text file named by the
// command, or the log when no name is given or the file does not open.
//
// The file is written under a temporary name in its folder and renamed over
// the target (an older file moved aside first when backups are on) only
// when every write and the close succeeded.  Only the process that writes
// files opens one; in a run of several processes the lines reach the log of
// the printing process only, so that every line is written once.
#ifndef TAVIR_MDTRJRESULT_H
#define TAVIR_MDTRJRESULT_H

#include <cstdio>

#include "base/mdstring.h"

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

private:
    CmdTrjResult(const CmdTrjResult&) = delete;
    CmdTrjResult& operator=(const CmdTrjResult&) = delete;

    FILE* m_fp;       // the temporary file or the log stream; null: nowhere
    bool m_file;      // m_fp is the temporary file
    bool m_ok;        // every write so far succeeded
    bool m_backup;
    CmdString m_name, m_tmp;
};

// A binary output file written whole (a rewritten trajectory): under a
// temporary name in its folder, renamed over the target (an older file
// moved aside first when backups are on) only when everything was written.
// Only the process that writes files opens it.
class CmdTrjOutFile {
public:
    CmdTrjOutFile();
    virtual ~CmdTrjOutFile();

    // False (reported) when the temporary file does not open, and on every
    // process that does not write files.
    bool Open(const CmdString& name, bool backup);
    FILE* Stream() const { return m_fp; }
    bool Write(const void* p, size_t n);
    // a failed write through Stream() by another writer
    void MarkFailed() { m_ok = false; }
    // Puts the file in place; false, with "** failed on writing file ...",
    // after a failed write, close or rename (the target stays as it was).
    bool Close();
    // Drops the temporary file; the target stays as it was.
    void Abandon();

private:
    CmdTrjOutFile(const CmdTrjOutFile&) = delete;
    CmdTrjOutFile& operator=(const CmdTrjOutFile&) = delete;

    FILE* m_fp;
    bool m_ok;
    bool m_backup;
    CmdString m_name, m_tmp;
};

#endif
