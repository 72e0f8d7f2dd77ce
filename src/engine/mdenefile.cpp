// Energy-profile writer.
#include "engine/mdenefile.h"

#include <cmath>
#include <strings.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "base/mdsysutility.h"
#include "engine/mdctrlpara.h"

namespace {

const char kEneMagic[8] = {'T', 'A', 'V', 'I', 'R', 'E', 'N', 'E'};
const int kEneStamp = 2;  // machine stamp: a reader of the other byte order sees it reversed

bool putbytes(FILE* fp, const void* p, size_t n) { return n == 0 || ::fwrite(p, 1, n, fp) == n; }

}  // namespace

CmdEneFile::CmdEneFile() : m_fp(nullptr), m_bheader(false) {}

CmdEneFile::~CmdEneFile() { CloseFile(); }

bool CmdEneFile::CloseFile()
{
    bool ok = true;
    if (m_fp) {
        // frames still in the stream's buffer are written here
        const bool flushed = fflush(m_fp) == 0;
        const bool closed = fclose(m_fp) == 0;
        m_fp = nullptr;
        if (!flushed || !closed) {
            CsysUtility::logpfs("** failed to close energy profile \"%s\"\n", m_filename.c_str());
            ok = false;
        }
    }
    m_iterms.clear();
    m_bheader = false;
    return ok;
}

bool CmdEneFile::Flush()
{
    if (!m_fp || (fflush(m_fp) == 0 && !ferror(m_fp))) return true;
    CsysUtility::logpfs("** failed to write energy profile \"%s\"\n", m_filename.c_str());
    fclose(m_fp);
    m_fp = nullptr;
    m_iterms.clear();
    m_bheader = false;
    return false;
}

void CmdEneFile::SetFileName(const CmdString& name)
{
    if (name != m_filename) {
        CloseFile();
        m_filename = name;
    }
}

void CmdEneFile::FillSlots(const bool* present)
{
    m_iterms.clear();
    for (int i = 0; i < NSLOTS; i++)
        if (present && present[i]) m_iterms.push_back(i);
}

bool CmdEneFile::WriteEneFrame(long step, double timestep, const bool* present, const double* values, int nrc,
                               const CmdString* rcnames, const double* rcvalues, const SlotNameFn& slotname,
                               const CmdCtrlPara& cp)
{
    if (!CsysUtility::isFullFunction()) return true;
    int nr = nrc < MAXRC ? nrc : MAXRC;
    if (nr < 0 || !rcnames || !rcvalues) nr = 0;

    if (!m_fp) {
        if (m_filename.isEmpty()) m_filename = cp.enefile;
        if (step > 0 && cp.brestart) {
            // resume: continue the earlier run's file after its last frame
            // before this step
            m_fp = CsysUtility::openbinfileformodify(m_filename.c_str(), true);
            if (!m_fp) {
                CsysUtility::logpfs("* failed to open ene file \"%s\" for append\n", m_filename.c_str());
                return false;
            }
            FillSlots(present);
            if (!SeekOver(step, timestep, nr, cp)) {
                CsysUtility::logpfs("* failed to seek over %ld MD step in ene file\n", step);
                return false;
            }
            // frames of the abandoned run after the resume point go: a
            // shorter continued run must not leave them behind its own
            const off_t at = ftello(m_fp);
            if (at < 0 || fflush(m_fp) != 0 || ftruncate(fileno(m_fp), at) != 0 || fseeko(m_fp, at, SEEK_SET) != 0) {
                CsysUtility::logpfs("* failed to cut ene file \"%s\" at the continuing point\n", m_filename.c_str());
                return false;
            }
            m_bheader = true;
        } else {
            m_fp = CsysUtility::openbinfileforwrite(m_filename.c_str(), CsysUtility::m_mainargv.backup);
            if (!m_fp) {
                CsysUtility::logpfs("* failed to open file \"%s\" for writing\n", m_filename.c_str());
                return false;
            }
        }
    }

    if (!m_bheader) {
        // The first frame fixes the columns: later frames write the same
        // slots whatever their present flags say then.
        FillSlots(present);
        if (!putbytes(m_fp, kEneMagic, 8)) {
            CsysUtility::logpfs("* failed to write TAVIR energies file marker!!\n");
            return false;
        }
        if (!putbytes(m_fp, &kEneStamp, 4)) {
            CsysUtility::logpfs("* failed to write machine marker!!\n");
            return false;
        }
        const int ncol = 1 + nr + (int)m_iterms.size();
        if (!putbytes(m_fp, &ncol, 4)) {
            CsysUtility::logpfs("* failed to write machine energy index!!\n");
            return false;
        }
        std::vector<CmdString> names;
        names.push_back(timestep > 0.0 ? "MD Time (ps)" : "MD step");
        for (int i = 0; i < nr; i++) names.push_back(rcnames[i]);
        for (int slot : m_iterms) names.push_back(slotname ? slotname(slot) : CmdString("UNKN"));
        for (const CmdString& s : names) {
            const int n = s.len();
            if (!putbytes(m_fp, &n, 4) || !putbytes(m_fp, s.c_str(), (size_t)n)) {
                CsysUtility::logpfs("* failed to write description of energies\n");
                return false;
            }
        }
        m_bheader = true;
    }

    std::vector<float> row;
    row.reserve(1 + nr + m_iterms.size());
    row.push_back((float)(timestep > 0.0 ? (double)step * timestep : (double)step));
    for (int i = 0; i < nr; i++) row.push_back((float)rcvalues[i]);
    for (int slot : m_iterms) row.push_back(values ? (float)values[slot] : 0.0f);
    if (!putbytes(m_fp, row.data(), row.size() * sizeof(float)) ||
        (cp.bflushene && fflush(m_fp) != 0)) {
        CsysUtility::logpfs("* failed to write energy terms\n");
        return false;
    }
    return true;
}

bool CmdEneFile::SeekOver(long step, double timestep, int nrc, const CmdCtrlPara& cp)
{
    if (!m_fp) return false;
    const int nr = nrc < 0 ? 0 : (nrc < MAXRC ? nrc : MAXRC);
    // Every position is checked against the file's size: a seek beyond the
    // end would succeed and the next frame would leave a hole of zeros.
    struct stat st;
    if (fstat(fileno(m_fp), &st) != 0) return false;
    const long long size = (long long)st.st_size;

    char magic[8];
    int stamp = 0;
    if (fseeko(m_fp, 0, SEEK_SET) != 0) {
        CsysUtility::logpfs("**failed to seek over header\n");
        return false;
    }
    if (size < 16 || ::fread(magic, 1, 8, m_fp) != 8 || ::fread(&stamp, 4, 1, m_fp) != 1) return false;
    if (strncasecmp(magic, kEneMagic, 8) != 0) {
        CsysUtility::logpfs("** \"%s\" is not an energy profile\n", m_filename.c_str());
        return false;
    }
    if (stamp != kEneStamp) {
        int swapped = stamp;
        CsysUtility::swap4_aligned(&swapped, 1);
        if (swapped == kEneStamp)
            CsysUtility::logpfs("** energy profile \"%s\" was written in the other byte order: it cannot be "
                                "continued here\n",
                                m_filename.c_str());
        else
            CsysUtility::logpfs("** energy profile \"%s\" has no valid machine stamp\n", m_filename.c_str());
        return false;
    }
    int ncol = 0;
    if (size < 16 || ::fread(&ncol, 4, 1, m_fp) != 1) return false;
    const int nslots = (int)m_iterms.size();
    if (nr + nslots + 1 != ncol) {
        CsysUtility::logpfs("request # of energy terms is %d != %d found in the file\n", nslots, ncol);
        return false;
    }
    long long pos = 16;
    for (int i = 0; i < ncol; i++) {
        int len = 0;
        if (pos + 4 > size || ::fread(&len, 4, 1, m_fp) != 1) return false;
        pos += 4;
        if (len < 0 || pos + len > size) return false;
        pos += len;
        if (fseeko(m_fp, (off_t)pos, SEEK_SET) != 0) return false;
    }
    const long long rowbytes = 4LL * ncol;
    for (; pos + rowbytes <= size; pos += rowbytes) {
        float v = 0.0f;
        if (fseeko(m_fp, (off_t)pos, SEEK_SET) != 0 || ::fread(&v, 4, 1, m_fp) != 1) return false;
        const double x = timestep > 0.0 ? (double)v / timestep : (double)v;
        if (std::fabs((double)step - x - (double)cp.frqene) < 0.5) {
            // a seek, not a read, must come last before the stream is written
            if (fseeko(m_fp, (off_t)(pos + rowbytes), SEEK_SET) != 0) return false;
            CsysUtility::logpf("# successfully located ene file continuing point at step %ld in file \"%s\"\n",
                               step, m_filename.c_str());
            return true;
        }
    }
    return false;
}
