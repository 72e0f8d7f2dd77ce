// The Fourier-path restart file.
//
//   offset  0  8 bytes  magic "fopath  "
//           8  int32    machine stamp 2 (read in either byte order)
//          12  int32    version 1
//          16  int32    MD step
//          20  4 bytes  flags: m_bRstFlag1, m_bRstFlag2, m_bEndsFixed, m_bAllDims
//          24  int32    ndim
//   then doubles: A, B, A min, A max, B min, B max, Q, dQ, d2Q, kforce (ndim each),
//   int32 nterms, the coefficients (ndim x nterms, dimension 0 first), and,
//   when the writer was asked for the knots: the smoothing factor (double),
//   int32 N, knot forces ((N+1) x ndim), counts (N+1), coordinates
//   ((N+1) x ndim), weights (N+1), the auxiliary vectors ((N+1) x ndim) and
//   the metrics ((N+1) x ndim x ndim).
// The old layout has neither the magic nor the version.
#include <cstdio>
#include <cstring>
#include <exception>

#include "base/mdsysutility.h"
#include "base/mpiutility.h"
#include "bias/mdfourierpath.h"
#include "base/mdrstbuffer.h"

namespace {

const char kMagic[9] = "fopath  ";

// Everything a file holds, read completely before any member changes.
struct tfopath_rst_ {
    bool flags[4] = {false, false, false, false};
    std::vector<double> vecs[10];
    std::vector<double> coefs;
    double smooth = 0.0;
    std::vector<double> knotArrays[6];
};

} // namespace

bool CmdFourierPath::IsHasRestartFile() const
{
    FILE* fp = CsysUtility::opentxtfileforread(m_rstFileName.c_str());
    if (!fp) return false;
    fclose(fp);
    return true;
}

bool CmdFourierPath::SaveRstFile(int step, bool withKnots, bool keepCopy)
{
    // one process writes the file; the others hold the same path
    if (!CsysUtility::isFullFunction()) return true;
    const char* name = m_rstFileName.c_str();
    if (m_ndim < 1 || m_qA.empty()) {
        printf("\n**The Fourier path is not set up");
        printf("\n**Failed to write Fourier Path restart file: \"%s\"", name);
        return false;
    }
    bool ok = false;
    try {
        CmdRstBuffer b;
        b.Bytes(kMagic, 8);
        b.Int32(2);
        b.Int32(1);
        b.Int32(step);
        b.Flag(m_bRstFlag1);
        b.Flag(m_bRstFlag2);
        b.Flag(m_bEndsFixed);
        b.Flag(m_bAllDims);
        b.Int32(m_ndim);
        const std::vector<double>* vecs[10] = {&m_qA,     &m_qB,      &m_qAMin,     &m_qAMax,     &m_qBMin,
                                               &m_qBMax,  &m_qLambda, &m_dqLambda, &m_d2qLambda, &m_kforce};
        for (const std::vector<double>* v : vecs) b.Doubles(*v);
        b.Int32(m_nterms);
        b.Doubles(m_coefs);
        if (withKnots) {
            b.Doubles(&m_smoothFactor, 1);
            b.Int32(m_nknots);
            const std::vector<double>* knots[6] = {&m_knotForces,  &m_knotCounts, &m_knots,
                                                   &m_knotWeights, &m_knotAux,    &m_knotMetrics};
            for (const std::vector<double>* v : knots) b.Doubles(*v);
        }
        ok = SaveWhole(m_rstFileName, b.Data(), CsysUtility::m_mainargv.backup);
    } catch (const std::exception&) {
        ok = false;
    }
    if (!ok) {
        printf("\n**Failed to write Fourier Path restart file: \"%s\"", name);
        return false;
    }
    if (keepCopy && !KeepStepCopy(m_rstFileName, step)) {
        printf("\n**Failed to keep a copy of \"%s\" as \"%s__#%d\"", name, name, step);
        return false;
    }
    return true;
}

bool CmdFourierPath::LoadRstFile(int step, bool withKnots)
{
    std::vector<unsigned char> data;
    bool ok = false;
    try {
        ok = LoadWhole(m_rstFileName, &data) && ReadRstBody(data, step, withKnots);
    } catch (const std::exception&) {
        printf("\nRun out of memory");
        ok = false;
    }
    return ok;
}

bool CmdFourierPath::ReadRstHeader(CmdRstCursor& c, int step) const
{
    const char* name = m_rstFileName.c_str();
    if (!m_bOldRstFmt) {
        char magic[8];
        if (!c.Bytes(magic, 8)) {
            printf("\n**Failed to read fopath stamp");
            return false;
        }
        if (memcmp(magic, kMagic, 8) != 0) {
            printf("\n**This is not a fopath restart file");
            printf("\n**Failed to load fopath restart file");
            return false;
        }
    }
    int32_t raw = 0;
    if (c.Remaining() < 4) {
        printf("\n**Failed to read restart file:\"%s\", @iCode", name);
        return false;
    }
    if (!c.Stamp(&raw)) {
        printf("\n**Error machine code");
        return false;
    }
    printf("\n@@@ meta restart file machine stamp code: %d", 2);
    printf(c.IsSwapped() ? "\n@@@ big endian, need swap" : "\n@@@ little endian, no swap needed");
    int32_t version = 0, stored = 0;
    if (!m_bOldRstFmt) {
        if (!c.Int32(&version)) {
            printf("\n**Failed to load data version indicator");
            return false;
        }
        printf("\n@@@ file version: %d", version);
    }
    if (!c.Int32(&stored)) {
        printf("\n**Failed to read restart file:\"%s\", @iStep", name);
        return false;
    }
    if (stored != step) {
        printf("\nRequired MD @%d != %d in restart file", step, stored);
        return false;
    }
    printf("\n@@@ reading FourierPath restart @ mdstep: %d", stored);
    return true;
}

bool CmdFourierPath::ReadRstBody(const std::vector<unsigned char>& data, int step, bool withKnots)
{
    CmdRstCursor c(data);
    if (!ReadRstHeader(c, step)) return false;
    const char* name = m_rstFileName.c_str();
    auto cut = [&](const char* field) {
        printf("\n**Failed to read restart file:\"%s\", @%s", name, field);
        printf("\n**Failed to load fopath restart file");
        return false;
    };
    auto differ = [&](const char* what, int inFile, int inPath) {
        printf("\n**Restart file \"%s\" holds %s=%d, the path has %d", name, what, inFile, inPath);
        printf("\n**Failed to load fopath restart file");
        return false;
    };
    tfopath_rst_ r;
    int32_t ndim = 0, nterms = 0, nknots = 0;
    for (bool& f : r.flags)
        if (!c.Flag(&f)) return cut("flags");
    if (!c.Int32(&ndim)) return cut("ndim");
    // the arrays keep the sizes the path was set up with
    if (ndim != m_ndim || m_qA.empty()) return differ("ndim", ndim, m_qA.empty() ? 0 : m_ndim);
    for (std::vector<double>& v : r.vecs)
        if (!c.Doubles(&v, (size_t)ndim)) return cut("vectors");
    if (!c.Int32(&nterms)) return cut("nterms");
    if (nterms != m_nterms) return differ("nterms", nterms, m_nterms);
    if (!c.Doubles(&r.coefs, m_coefs.size())) return cut("coefs");
    if (withKnots) {
        if (!c.Doubles(&r.smooth, 1)) return cut("smoothing factor");
        if (!c.Int32(&nknots)) return cut("nknots");
        if (nknots != m_nknots) return differ("knots", nknots, m_nknots);
        const std::vector<double>* sizes[6] = {&m_knotForces,  &m_knotCounts, &m_knots,
                                               &m_knotWeights, &m_knotAux,    &m_knotMetrics};
        for (int a = 0; a < 6; a++)
            if (!c.Doubles(&r.knotArrays[a], sizes[a]->size())) return cut("knots");
    }
    // the whole file was read: only now does the path change
    m_bRstFlag1 = r.flags[0];
    m_bRstFlag2 = r.flags[1];
    m_bEndsFixed = r.flags[2];
    m_bAllDims = r.flags[3];
    std::vector<double>* vecs[10] = {&m_qA,    &m_qB,      &m_qAMin,    &m_qAMax,     &m_qBMin,
                                     &m_qBMax, &m_qLambda, &m_dqLambda, &m_d2qLambda, &m_kforce};
    for (int a = 0; a < 10; a++) vecs[a]->swap(r.vecs[a]);
    m_coefs.swap(r.coefs);
    if (withKnots) {
        m_smoothFactor = r.smooth;
        std::vector<double>* knots[6] = {&m_knotForces,  &m_knotCounts, &m_knots,
                                         &m_knotWeights, &m_knotAux,    &m_knotMetrics};
        for (int a = 0; a < 6; a++) knots[a]->swap(r.knotArrays[a]);
    }
    return true;
}
