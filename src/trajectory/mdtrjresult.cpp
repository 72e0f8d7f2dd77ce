// The result table of a trajectory analysis (see the header).
#include "trajectory/mdtrjresult.h"

#include <cstdarg>
#include <cstdio>

#include "base/mdsysutility.h"
#include "base/mpiutility.h"

CmdTrjResult::CmdTrjResult() : m_fp(nullptr), m_file(false), m_ok(true), m_backup(false) {}

CmdTrjResult::~CmdTrjResult()
{
    // a table that was never put in place leaves no temporary behind
    if (m_file && m_fp) {
        std::fclose(m_fp);
        std::remove(m_tmp.c_str());
    }
}

bool CmdTrjResult::Open(const CmdString& name, bool backup)
{
    m_name = name;
    m_backup = backup;
    m_fp = nullptr;
    m_file = false;
    if (name.isNotEmpty() && CsysUtility::isFullFunction()) {
        m_tmp = name;
        m_tmp += ".tmp";
        m_fp = CsysUtility::opentxtfileforwrite(m_tmp.c_str(), false);
        m_file = m_fp != nullptr;
    }
    if (!m_fp && CmpiUtility::IsOutputEnable()) m_fp = CsysUtility::m_fplog ? CsysUtility::m_fplog : stdout;
    return m_file;
}

void CmdTrjResult::printf(const char* fmt, ...)
{
    if (!m_fp) return;
    va_list ap;
    va_start(ap, fmt);
    if (std::vfprintf(m_fp, fmt, ap) < 0) m_ok = false;
    va_end(ap);
}

bool CmdTrjResult::Close()
{
    if (!m_file) {
        if (m_fp) std::fflush(m_fp);
        m_fp = nullptr;
        return true;
    }
    if (std::fflush(m_fp) != 0 || std::ferror(m_fp)) m_ok = false;
    if (std::fclose(m_fp) != 0) m_ok = false;
    m_fp = nullptr;
    m_file = false;
    if (m_ok && m_backup && CsysUtility::IsFileExist(m_name.c_str())) m_ok = CsysUtility::BackupFile(m_name.c_str());
    if (m_ok) m_ok = CsysUtility::RenameFile(m_tmp, m_name);
    if (!m_ok) {
        std::remove(m_tmp.c_str());
        CsysUtility::logpfs("** failed on writing file \"%s\"\n", m_name.c_str());
    }
    return m_ok;
}

// ----------------------------------------------------------- CmdTrjOutFile

CmdTrjOutFile::CmdTrjOutFile() : m_fp(nullptr), m_ok(true), m_backup(false) {}

CmdTrjOutFile::~CmdTrjOutFile() { Abandon(); }

bool CmdTrjOutFile::Open(const CmdString& name, bool backup)
{
    Abandon();
    m_name = name;
    m_backup = backup;
    m_ok = true;
    if (!CsysUtility::isFullFunction()) return false;
    if (name.isEmpty()) {
        CsysUtility::logpfs("** no output file name given\n");
        return false;
    }
    m_tmp = name;
    m_tmp += ".tmp";
    m_fp = CsysUtility::openbinfileforwrite(m_tmp.c_str(), false);
    if (!m_fp) CsysUtility::logpfs("** failed to open file %s for writing\n", name.c_str());
    return m_fp != nullptr;
}

bool CmdTrjOutFile::Write(const void* p, size_t n)
{
    if (!m_fp) return false;
    if (n > 0 && std::fwrite(p, 1, n, m_fp) != n) m_ok = false;
    return m_ok;
}

bool CmdTrjOutFile::Close()
{
    if (!m_fp) return false;
    if (std::fflush(m_fp) != 0 || std::ferror(m_fp)) m_ok = false;
    if (std::fclose(m_fp) != 0) m_ok = false;
    m_fp = nullptr;
    if (m_ok && m_backup && CsysUtility::IsFileExist(m_name.c_str())) m_ok = CsysUtility::BackupFile(m_name.c_str());
    if (m_ok) m_ok = CsysUtility::RenameFile(m_tmp, m_name);
    if (!m_ok) {
        std::remove(m_tmp.c_str());
        CsysUtility::logpfs("** failed on writing file \"%s\"\n", m_name.c_str());
    }
    return m_ok;
}

void CmdTrjOutFile::Abandon()
{
    if (!m_fp) return;
    std::fclose(m_fp);
    m_fp = nullptr;
    std::remove(m_tmp.c_str());
}
