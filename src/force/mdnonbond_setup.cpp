// The nonbonded block of the system setup file, in the writer's byte order
// (a reader told to swap reverses every 4- and 8-byte item):
//
//   1  vdW type of each atom, topology order      int32 x N   "atom vdw type"
//   2  number of pair records P                   int32       "number of vdw type"
//   3  pair records in index order, a then b      f64 x 2P    "vdw type parameter"
//   4  number of 1-4 pairs M                      int32       "number of nonbond14"
//   5  1-4 pairs i, j, record (only when M > 0)   int32 x 3M  "14 nonbonds"
//   6  number of 1-4 records Q                    int32       "nuber of nonbond14 type"
//   7  1-4 records, a then b                      f64 x 2Q    "14 vdw type parameter"
//   8  Ewald exclusion count of each atom         int32 x N   "ewexcl"
//   9  the partners (only when they are some)     int32 x E   "ewexcl data"
//  10  exclusion-table count of each atom         int32 x N   "bondtable"
//  11  the partners (only when they are some)     int32 x B   "bondtable data"
//
// Nothing at all for N <= 0.  The slot starts, the switch-scaled constants,
// the classes and the spline tables are not stored.
#include <algorithm>
#include <cstdint>

#include "base/mdsysutility.h"
#include "base/mpiutility.h"
#include "force/mdnonbond.h"

bool CmdCore_NonBondTerms::SaveSetup(FILE* fp, int natoms, int* work, const int* n2o) const
{
    if (natoms <= 0) return true;
    if ((int)m_atomsvdwt.size() < natoms || (int)m_ewexcl.size() < natoms || (int)m_bondtable.size() < natoms) {
        CsysUtility::logpfs("** failed on writing %s\n", "atom vdw type");
        return false;
    }
    auto w = [fp](const void* d, unsigned long size, unsigned long n, const char* label) {
        return n == 0 || CsysUtility::fwrite(d, size, n, fp, label);
    };
    for (int i = 0; i < natoms; i++) work[n2o ? n2o[i] : i] = m_atomsvdwt[(size_t)i];
    if (!w(work, 4, (unsigned long)natoms, "atom vdw type")) return false;
    const int32_t P = m_ntypes_vdwp;
    std::vector<double> ab;
    for (int k = 0; k < P; k++) ab.insert(ab.end(), {m_types_vdwp[(size_t)k].a, m_types_vdwp[(size_t)k].b});
    if (!w(&P, 4, 1, "number of vdw type") || !w(ab.data(), 8, ab.size(), "vdw type parameter")) return false;
    const int32_t M = m_nnonb14s;
    std::vector<int32_t> rec;
    for (const tmdcore_nonb14& r : m_nonb14s) rec.insert(rec.end(), {r.i, r.j, r.itype});
    if (!w(&M, 4, 1, "number of nonbond14") || !w(rec.data(), 4, rec.size(), "14 nonbonds")) return false;
    const int32_t Q = m_ntypes_vdwp14;
    ab.clear();
    for (int k = 0; k < Q; k++) ab.insert(ab.end(), {m_types_vdwp14[(size_t)k].a, m_types_vdwp14[(size_t)k].b});
    if (!w(&Q, 4, 1, "nuber of nonbond14 type") || !w(ab.data(), 8, ab.size(), "14 vdw type parameter"))
        return false;
    for (int a = 0; a < natoms; a++) work[a] = m_ewexcl[(size_t)a].count;
    if (!w(work, 4, (unsigned long)natoms, "ewexcl") || !w(m_ewexcldata.data(), 4, m_ewexcldata.size(), "ewexcl data"))
        return false;
    for (int a = 0; a < natoms; a++) work[a] = m_bondtable[(size_t)a].count;
    return w(work, 4, (unsigned long)natoms, "bondtable") &&
           w(m_bondtabledata.data(), 4, m_bondtabledata.size(), "bondtable data");
}

namespace {

bool damaged(const char* label)
{
    CsysUtility::logpfs("** damaged nonbonded block of the setup file at %s\n", label);
    return false;
}

// Reads items of the block, each count first checked against what the file
// still holds, so that a damaged count allocates nothing.
class BlockReader {
public:
    BlockReader(FILE* fp, bool swap) : m_fp(fp), m_swap(swap), m_used(0)
    {
        const long here = std::ftell(fp);
        std::fseek(fp, 0, SEEK_END);
        m_left = std::ftell(fp) - here;
        std::fseek(fp, here, SEEK_SET);
    }
    // items of this size still fit in the file
    bool fits(long items, long size) const { return items >= 0 && items <= (m_left - m_used) / size; }
    bool ints(int* d, long n, const char* label)
    {
        if (!fits(n, 4)) return damaged(label);
        m_used += 4 * n;
        return n == 0 || CsysUtility::fread(d, (unsigned long)n, m_fp, m_swap, label);
    }
    bool reals(double* d, long n, const char* label)
    {
        if (!fits(n, 8)) return damaged(label);
        m_used += 8 * n;
        return n == 0 || CsysUtility::fread(d, (unsigned long)n, m_fp, m_swap, label);
    }

private:
    FILE* m_fp;
    bool m_swap;
    long m_left, m_used;
};

// One per-atom partner list: n counts, then the partners, each above its
// atom and below n.
bool readList(BlockReader& r, int n, std::vector<tmdcore_bondtable>& slots, std::vector<int>& data, const char* lc,
              const char* ld)
{
    std::vector<int> cnt((size_t)n);
    if (!r.ints(cnt.data(), n, lc)) return false;
    slots.assign((size_t)n, tmdcore_bondtable{0, 0});
    long s = 0;
    for (int a = 0; a < n; a++) {
        if (cnt[(size_t)a] < 0 || cnt[(size_t)a] > n) return damaged(lc);
        slots[(size_t)a] = {(int)s, cnt[(size_t)a]};
        s += cnt[(size_t)a];
    }
    if (!r.fits(s, 4)) return damaged(ld);
    data.assign((size_t)s, 0);
    if (!r.ints(data.data(), s, ld)) return false;
    for (int a = 0; a < n; a++)
        for (int k = 0; k < slots[(size_t)a].count; k++) {
            const int b = data[(size_t)(slots[(size_t)a].start + k)];
            if (b <= a || b >= n) return damaged(ld);
        }
    return true;
}

}  // namespace

// Reads the block into the members.
bool CmdCore_NonBondTerms::ReadBlock(FILE* fp, int n, bool swap)
{
    BlockReader r(fp, swap);
    m_atomsvdwt.assign((size_t)n, 0);
    int P = 0, M = 0, Q = 0;
    if (!r.ints(m_atomsvdwt.data(), n, "atom vdw type") || !r.ints(&P, 1, "number of vdw type")) return false;
    // the count is checked against the bytes left before any arithmetic on
    // it; P = K (K + 1) / 2 pair records of K types
    if (P < 0 || !r.fits(2L * P, 8)) return damaged("number of vdw type");
    long K = 0;
    while (K * (K + 1) / 2 < (long)P) K++;
    if (K * (K + 1) / 2 != (long)P || (n > 0 && K == 0)) return damaged("number of vdw type");
    for (int t : m_atomsvdwt)
        if (t < 0 || t >= K) return damaged("atom vdw type");
    std::vector<double> ab((size_t)(2L * P));
    if (!r.reals(ab.data(), 2L * P, "vdw type parameter")) return false;
    m_nvdwtypes = (int)K;
    m_ntypes_vdwp = P;
    m_types_vdwp.assign((size_t)std::max(P, 1), tmdcore_type_vdwp_{0, 0, 0, 0});
    for (int k = 0; k < P; k++) m_types_vdwp[(size_t)k] = {ab[2 * (size_t)k], ab[2 * (size_t)k + 1], 0, 0};
    if (!r.ints(&M, 1, "number of nonbond14")) return false;
    if (!r.fits(3L * M, 4)) return damaged("14 nonbonds");
    std::vector<int> rec((size_t)(3L * M));
    if (!r.ints(rec.data(), 3L * M, "14 nonbonds") || !r.ints(&Q, 1, "number of nonbond14 type")) return false;
    if (!r.fits(2L * Q, 8)) return damaged("14 vdw type parameter");
    ab.assign((size_t)(2L * Q), 0.0);
    if (!r.reals(ab.data(), 2L * Q, "14 vdw type parameter")) return false;
    m_nonb14s.resize((size_t)M);
    for (int k = 0; k < M; k++) {
        const tmdcore_nonb14 t = {rec[3 * (size_t)k], rec[3 * (size_t)k + 1], rec[3 * (size_t)k + 2]};
        if (t.i < 0 || t.j <= t.i || t.j >= n || t.itype < 0 || t.itype >= Q) return damaged("14 nonbonds");
        m_nonb14s[(size_t)k] = t;
    }
    m_nnonb14s = M;
    m_ntypes_vdwp14 = Q;
    m_types_vdwp14.resize((size_t)Q);
    for (int k = 0; k < Q; k++) m_types_vdwp14[(size_t)k] = {ab[2 * (size_t)k], ab[2 * (size_t)k + 1]};
    std::vector<tmdcore_bondtable> ew;
    if (!readList(r, n, ew, m_ewexcldata, "ewexcl", "ewexcl data")) return false;
    m_ewexcl.assign(ew.size(), tmdcore_ewexcl{0, 0});
    for (size_t a = 0; a < ew.size(); a++) m_ewexcl[a] = {ew[a].start, ew[a].count};
    m_newexcldata = (int)m_ewexcldata.size();
    return readList(r, n, m_bondtable, m_bondtabledata, "bondtable", "bondtable data");
}

bool CmdCore_NonBondTerms::LoadSetup(FILE* fp, int natoms, const double* charges, const int* ichargec, bool swap,
                                     const tmdcore_nbpara_& p)
{
    release();
    m_natoms = natoms;
    if (natoms <= 0) return true;
    if (CmpiUtility::IsParallel()) m_nnb_allnodes.assign((size_t)CmpiUtility::GetNumNodes(), 0);
    if (!ReadBlock(fp, natoms, swap)) return false;
    if (CmpiUtility::IsParallel() && m_nnonb14s > 0) m_icnonb14s.assign((size_t)(m_nnonb14s / 4 * 4 + 4), 0);
    BuildFullExclusions();
    BuildSquareTables();
    return BuildTableLookup(natoms, charges, ichargec, p);
}
