// Small text files of the molecular system: the index file of a user
// cluster and the plain coordinate listing.  Both are written under a
// temporary name in the target's folder and renamed over the target only
// when every write and the close succeeded, so a failure never leaves a
// half file in the target's place.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/mdnumtext.h"
#include "base/mdstring.h"
#include "base/mdsysutility.h"
#include "base/mdtxtfile.h"
#include "molsys/mdatomgroup.h"
#include "molsys/mdpsf.h"
#include "molsys/mdpsf_files.h"

namespace {

// A listing written whole through the base file service.
class ReplacingFile
{
public:
    bool Open(const CmdString& path)
    {
        m_path = path;
        const bool ok = m_out.Open(path.c_str(), CsysUtility::m_mainargv.backup, true);
        if (!ok) CsysUtility::logpfs("** failed to open file %s for writing\n", path.c_str());
        return ok;
    }
    void printf(const char* fmt, ...) __attribute__((format(printf, 2, 3)))
    {
        va_list ap;
        va_start(ap, fmt);
        if (std::vfprintf(m_out.fp(), fmt, ap) < 0) m_out.fail();
        va_end(ap);
    }
    // the old file goes aside (backup) or is replaced
    bool Commit()
    {
        const bool ok = m_out.Commit();
        if (!ok)
            CsysUtility::errorp("** failed on writing file \"%s\"%s\n", m_path.c_str(),
                                CsysUtility::ErrorCause(m_out.error()).c_str());
        return ok;
    }

private:
    CsysOutFile m_out;
    CmdString m_path;
};

// What the first word of a trimmed line is: a whole number (*v set), a
// word (no digit, sign or point first: the line is skipped), or a number
// that is not whole ("0x10", "1.5", "12abc"), which no index is.
enum tindexword_ { INDEX_NUMBER, INDEX_WORD, INDEX_BAD };

tindexword_ leadingIndex(const CmdString& line, long* v)
{
    std::vector<CmdString> w;
    line.splitIntoArgs(&w);
    if (w.empty()) return INDEX_WORD;
    const char c = w[0].c_str()[0];
    if (!((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.')) return INDEX_WORD;
    return ReadLongField(w[0].c_str(), v) == NUM_OK ? INDEX_NUMBER : INDEX_BAD;
}

}  // namespace

bool CmdPSF_AtomGroup::SaveIndexFile(const CmdString& path, const CmdPSF* psf) const
{
    ReplacingFile out;
    if (!out.Open(path)) return false;
    out.printf("# %d atoms\n", size());
    for (int a : m_atoms) out.printf("%d %s\n", a, psf->GetAtomDesc(a, true).c_str());
    return out.Commit();
}

int CmdPSF_AtomGroup::LoadIndexFile(const CmdString& path, int natoms)
{
    CmdTxtFile file;
    if (path.isEmpty() || !file.Open(path)) return -1;
    std::vector<int> read;
    CmdString line;
    file.GetFirstLine(&line);
    while (!file.eof()) {
        line.trim();
        long v = 0;
        const tindexword_ first = line.isNotEmpty() && !line.isHead("#") ? leadingIndex(line, &v) : INDEX_WORD;
        if (first == INDEX_BAD) {
            CsysUtility::logpfs("** line %ld of index file %s begins with a number that is no atom index (a whole "
                                "number): %s\n",
                                file.LineNumber(), path.c_str(), line.c_str());
            return -2;
        }
        if (first == INDEX_NUMBER) {
            if (v < 0 || v >= natoms) {
                CsysUtility::logpfs("** atom index %ld out of range 0..%d in index file %s: %s\n", v, natoms - 1,
                                    path.c_str(), line.c_str());
                return -2;
            }
            read.push_back((int)v);
        }
        file.GetNextLine(&line);
    }
    if (file.Failed()) return -1;
    m_atoms.swap(read);
    return 0;
}

bool CmdPSF_Writer::WriteXYZText(const CmdString& path, const std::vector<double>& xyz)
{
    ReplacingFile out;
    if (!out.Open(path)) return false;
    for (size_t k = 0; k + 2 < xyz.size(); k += 3) out.printf("%g %g %g\n", xyz[k], xyz[k + 1], xyz[k + 2]);
    return out.Commit();
}
