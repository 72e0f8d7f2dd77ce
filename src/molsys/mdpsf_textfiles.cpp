// Small text files of the molecular system: the index file of a user
// cluster and the plain coordinate listing.  Both are written under a
// temporary name in the target's folder and renamed over the target only
// when every write and the close succeeded, so a failure never leaves a
// half file in the target's place.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "base/mdstring.h"
#include "base/mdsysutility.h"
#include "base/mdtxtfile.h"
#include "molsys/mdatomgroup.h"
#include "molsys/mdpsf.h"

namespace {

class ReplacingFile
{
public:
    ~ReplacingFile()
    {
        if (m_fp) {
            std::fclose(m_fp);
            std::remove(m_tmp.c_str());
        }
    }
    bool Open(const CmdString& path)
    {
        m_path = path;
        m_tmp = path;
        m_tmp += ".tmp";
        m_fp = path.isEmpty() ? nullptr : CsysUtility::openbinfileforwrite(m_tmp.c_str(), false);
        if (!m_fp) CsysUtility::logpfs("** failed to open file %s for writing\n", path.c_str());
        return m_fp != nullptr;
    }
    void printf(const char* fmt, ...) __attribute__((format(printf, 2, 3)))
    {
        va_list ap;
        va_start(ap, fmt);
        if (std::vfprintf(m_fp, fmt, ap) < 0) m_ok = false;
        va_end(ap);
    }
    // the old file goes aside (backup) or is replaced
    bool Commit()
    {
        if (std::fflush(m_fp) != 0 || std::ferror(m_fp)) m_ok = false;
        if (std::fclose(m_fp) != 0) m_ok = false;
        m_fp = nullptr;
        if (m_ok && CsysUtility::m_mainargv.backup && CsysUtility::IsFileExist(m_path.c_str()))
            m_ok = CsysUtility::BackupFile(m_path.c_str());
        if (m_ok) m_ok = CsysUtility::RenameFile(m_tmp, m_path);
        if (!m_ok) {
            std::remove(m_tmp.c_str());
            CsysUtility::logpfs("** failed on writing file \"%s\"\n", m_path.c_str());
        }
        return m_ok;
    }

private:
    FILE* m_fp = nullptr;
    bool m_ok = true;
    CmdString m_path, m_tmp;
};

// the integer at the start of a trimmed line; false when there is none
bool leadingInt(const CmdString& line, long* v)
{
    const char* s = line.c_str();
    char* end = nullptr;
    errno = 0;
    *v = std::strtol(s, &end, 10);
    return end != s && errno == 0;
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
        if (line.isNotEmpty() && !line.isHead("#") && leadingInt(line, &v)) {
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

bool CmdPSF::WriteXYZText(const CmdString& path, const std::vector<double>& xyz)
{
    ReplacingFile out;
    if (!out.Open(path)) return false;
    for (size_t k = 0; k + 2 < xyz.size(); k += 3) out.printf("%g %g %g\n", xyz[k], xyz[k + 1], xyz[k + 2]);
    return out.Commit();
}
