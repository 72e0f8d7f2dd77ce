// Helpers shared by the structure and coordinate file writers of the
// molecular system (PSF, MSF, CRD, PDB): a text sink that remembers the first
// failed write, the common title texts, and a number format that reads back
// to the same double.
#ifndef TAVIR_MDPSF_WRITEUTIL_H
#define TAVIR_MDPSF_WRITEUTIL_H

#include <cstdio>
#include <string>

#include "base/mdsysutility.h"

class CmdString;

namespace psfwrite {

// Who wrote the file, for the title of every file: the program's name and,
// when the project publishes one, its home-page address after a blank.
extern const char* const kGeneratedBy;

// One output text file, written whole through the base file service (a
// temporary file renamed over the target only when everything was
// written).  Every write goes through here; after the first failure the
// rest are skipped, and Close reports a failed write or close once, with
// the file's name.
class TextSink
{
public:
    TextSink();
    ~TextSink();  // discards a file not closed: the target stays as it was

    // Opens for writing with the command line's backup setting; logs the
    // open failure and returns false.
    bool Open(const CmdString& path);
    bool printf(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    bool line(const CmdString& text);  // text and a line end
    bool endl();
    bool ok() const { return m_ok; }
    // the open stream, for writers that take a FILE*; fail() records
    // that such a writer failed
    FILE* file() const { return m_out.fp(); }
    void fail() { m_ok = false; }
    // Flushes, closes and puts the file in place; false (reported, the
    // target untouched) when any write, the close or the rename failed.
    bool Close();

private:
    CsysOutFile m_out;
    FILE* m_fp;
    bool m_ok;
    std::string m_path;
};

// Shortest "%.Ng" (N from 10 to 17) that reads back to exactly v.
std::string exactReal(double v);

// "local date and time" as the title lines carry it
CmdString titleDate();

}  // namespace psfwrite

#endif
