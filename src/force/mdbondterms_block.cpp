// The bonded-terms block of the system setup file, in the writer's byte
// order without padding (a reader told to swap reverses every 4- and 8-byte
// item on its own):
//
//   12 x int32  nbonds nangls nureys ndihes nimprs ncmaps, then the six
//               parameter counts (bond angl urey dihe impr cmap)
//   10 x int32  reserved (written as 0, skipped by the reader)
//   bonds       nbonds x {int32 i, j, itype}
//   bond par.   {f64 k, b0}
//   angles      {int32 i, j, k, itype}          angle par. {f64 k, theta0 (rad)}
//   Urey-Br.    {int32 i, k, itype}             UB par.    {f64 k, s0}
//   dihedrals   {int32 i, j, k, l, m, m x int32 parameter index}
//   dihe par.   {f64 k, n, delta (rad)}
//   impropers   as dihedrals                    impr par.  {f64 k, psi0 (rad), int32 n}
//   CMAP terms  {int32 atoms[8], itype}         CMAP par.  {int32 n, 16384 x f64}
//
// A section is present only when its count is positive.  Atom indices are
// topology indices; parameter indices point into the packed tables.  A CMAP
// parameter carries all 1024 cells; the cells beyond n x n are zero.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/mdsysutility.h"
#include "force/mdbondterms.h"
#include "numeric/mdcore_termrecords.h"

namespace {

const int kCmapCoefs = TAVIR_CMAP_MAXCELLS * 16;  // 16384 coefficients per CMAP record

// Reads items of the block; every count is checked against the bytes the
// file still holds before anything is allocated for it.
class BlockReader {
public:
    BlockReader(FILE* fp, bool swap) : m_fp(fp), m_swap(swap), m_left(-1)
    {
        const long here = std::ftell(fp);
        if (here >= 0 && std::fseek(fp, 0, SEEK_END) == 0) {
            const long end = std::ftell(fp);
            if (std::fseek(fp, here, SEEK_SET) == 0 && end >= here) m_left = end - here;
        }
    }
    // count items of size bytes still fit in the file
    bool fits(long count, long size) const { return count >= 0 && (m_left < 0 || count <= m_left / size); }
    bool ints(int* d, long n, const char* label)
    {
        if (!fits(n, 4)) return damaged(label);
        if (n > 0 && !CsysUtility::fread(d, (unsigned long)n, m_fp, m_swap, label)) return false;
        if (m_left >= 0) m_left -= 4 * n;
        return true;
    }
    bool reals(double* d, long n, const char* label)
    {
        if (!fits(n, 8)) return damaged(label);
        if (n > 0 && !CsysUtility::fread(d, (unsigned long)n, m_fp, m_swap, label)) return false;
        if (m_left >= 0) m_left -= 8 * n;
        for (long k = 0; k < n; k++)
            if (!std::isfinite(d[k])) return damaged(label);
        return true;
    }
    static bool damaged(const char* label)
    {
        CsysUtility::logpfs("** damaged bonded block of the setup file at %s\n", label);
        return false;
    }

private:
    FILE* m_fp;
    bool m_swap;
    long m_left;
};

bool atomsIn(const int* a, int n, int natoms)
{
    for (int k = 0; k < n; k++)
        if (a[k] < 0 || a[k] >= natoms) return false;
    return true;
}

}  // namespace

// Sections go out as the stored records (their layout has no padding);
// each write names its section in the failure message.
bool CmdCore_BondTerms::SaveSetup(FILE* fp) const
{
    static_assert(sizeof(tbonded_bond_) == 12 && sizeof(tbonded_angl_) == 16 && sizeof(tbonded_urey_) == 12 &&
                      sizeof(tbonded_type_bond_) == 16 && sizeof(tbonded_type_angl_) == 16 &&
                      sizeof(tbonded_type_urey_) == 16 && sizeof(tbonded_type_dihe_) == 24 &&
                      sizeof(tbonded_cmap_) == 36,
                  "the block writes these records as they are stored");
    static const char* const names[12] = {"m_nbonds",      "m_nangls",      "m_nureys",      "m_ndihes",
                                          "m_nimprs",      "m_ncmaps",      "m_ntypes_bond", "m_ntypes_angl",
                                          "m_ntypes_urey", "m_ntypes_dihe", "m_ntypes_impr", "m_ntypes_cmap"};
    const int counts[12] = {m_nbonds,      m_nangls,      m_nureys,      m_ndihes,      m_nimprs,      m_ncmaps,
                            m_ntypes_bond, m_ntypes_angl, m_ntypes_urey, m_ntypes_dihe, m_ntypes_impr, m_ntypes_cmap};
    bool ok = true;
    auto w = [&](const void* p, size_t size, long n, const char* label) {
        if (ok && n > 0) ok = CsysUtility::fwrite(p, size, (unsigned long)n, fp, label);
        return ok;
    };
    for (int k = 0; k < 12; k++) {
        const int c = counts[k] > 0 ? counts[k] : 0;
        w(&c, 4, 1, names[k]);
    }
    const int resv[10] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    w(resv, 4, 10, "resv");
    w(m_bonds.data(), 12, m_nbonds, "bond data"), w(m_types_bond.data(), 16, m_ntypes_bond, "bond type data");
    w(m_angls.data(), 16, m_nangls, "angle data"), w(m_types_angl.data(), 16, m_ntypes_angl, "angletype data");
    w(m_ureys.data(), 12, m_nureys, "urey data"), w(m_types_urey.data(), 16, m_ntypes_urey, "urey type data");
    auto dihedrals = [&](const std::vector<tbonded_dihe_>& terms, int n, const std::vector<int>& idx, const char* l,
                         const char* lt) {
        for (int t = 0; ok && t < n; t++) {
            const tbonded_dihe_& d = terms[(size_t)t];
            const int rec[5] = {d.i, d.j, d.k, d.l, d.count};
            w(rec, 4, 5, l), w(idx.data() + d.first, 4, d.count, lt);
        }
    };
    dihedrals(m_dihes, m_ndihes, m_dihe_types, "dihe data", "dihe data t");
    w(m_types_dihe.data(), 24, m_ntypes_dihe, "dihe type data");
    dihedrals(m_imprs, m_nimprs, m_impr_types, "impr data", "impr data t");
    for (int t = 0; ok && t < m_ntypes_impr; t++) {
        const tbonded_type_impr_& p = m_types_impr[(size_t)t];
        const double kp[2] = {p.k, p.psi0};
        w(kp, 8, 2, "impr type data"), w(&p.n, 4, 1, "impr type data");
    }
    w(m_cmaps.data(), 36, m_ncmaps, "cmap data");
    std::vector<double> cells((size_t)kCmapCoefs);
    for (int t = 0; ok && t < m_ntypes_cmap; t++) {
        const tbonded_type_cmap_& p = m_types_cmap[(size_t)t];
        const long used = (long)p.n * p.n * 16;
        std::fill(cells.begin(), cells.end(), 0.0);
        std::copy(m_cmap_coef.begin() + p.offset, m_cmap_coef.begin() + p.offset + used, cells.begin());
        w(&p.n, 4, 1, "cmap type data"), w(cells.data(), 8, kCmapCoefs, "camp type data");
    }
    return ok;
}

namespace {

// count records of width int32 each, every atom field (the first natom of
// a record) inside [0, natoms) and the last field, a parameter index,
// below ntypes
bool readTerms(BlockReader& r, int count, int width, int natom, int natoms, int ntypes, const char* label,
               std::vector<int>* out)
{
    if (!r.fits((long)count * width, 4)) return BlockReader::damaged(label);
    out->assign((size_t)count * (size_t)width, 0);
    if (!r.ints(out->data(), (long)count * width, label)) return false;
    for (int t = 0; t < count; t++) {
        const int* rec = out->data() + (size_t)t * (size_t)width;
        if (!atomsIn(rec, natom, natoms) || rec[width - 1] < 0 || rec[width - 1] >= ntypes)
            return BlockReader::damaged(label);
    }
    return true;
}

bool readParams(BlockReader& r, int count, int width, const char* label, std::vector<double>* out)
{
    if (!r.fits((long)count * width, 8)) return BlockReader::damaged(label);
    out->assign((size_t)count * (size_t)width, 0.0);
    return r.reals(out->data(), (long)count * width, label);
}

// Dihedrals or impropers: four atoms, a length m and m parameter indices.
bool readDiheLike(BlockReader& r, int count, int natoms, int ntypes, const char* label, const char* labelt,
                  std::vector<tbonded_dihe_>* terms, std::vector<int>* idx)
{
    if (!r.fits(count, 20)) return BlockReader::damaged(label);
    terms->assign((size_t)count, tbonded_dihe_{0, 0, 0, 0, 0, 0});
    idx->clear();
    for (int t = 0; t < count; t++) {
        int rec[5];
        if (!r.ints(rec, 5, label)) return false;
        if (!atomsIn(rec, 4, natoms) || rec[4] < 0 || !r.fits(rec[4], 4)) return BlockReader::damaged(label);
        const size_t first = idx->size();
        idx->resize(first + (size_t)rec[4]);
        if (!r.ints(idx->data() + first, rec[4], labelt)) return false;
        for (size_t k = first; k < idx->size(); k++)
            if ((*idx)[k] < 0 || (*idx)[k] >= ntypes) return BlockReader::damaged(labelt);
        (*terms)[(size_t)t] = {rec[0], rec[1], rec[2], rec[3], (int)first, rec[4]};
    }
    return true;
}

bool readImprParams(BlockReader& r, int count, std::vector<tbonded_type_impr_>* out)
{
    if (!r.fits(count, 20)) return BlockReader::damaged("impr type data");
    out->assign((size_t)count, tbonded_type_impr_{0.0, 0.0, 0});
    for (int t = 0; t < count; t++) {
        double kp[2];
        int n = 0;
        if (!r.reals(kp, 2, "impr type data") || !r.ints(&n, 1, "impr type data")) return false;
        (*out)[(size_t)t] = {kp[0], kp[1], n};
    }
    return true;
}

// Only the first n x n cells of a record are kept.
bool readCmapParams(BlockReader& r, int count, std::vector<tbonded_type_cmap_>* out, std::vector<double>* coef)
{
    if (!r.fits(count, 4 + 8L * kCmapCoefs)) return BlockReader::damaged("cmap type data");
    out->clear();
    coef->clear();
    std::vector<double> cells((size_t)kCmapCoefs);
    for (int t = 0; t < count; t++) {
        int n = 0;
        if (!r.ints(&n, 1, "cmap type data")) return false;
        if (n < 1 || n > TAVIR_CMAP_MAXGRID) return BlockReader::damaged("cmap type data");
        if (!r.reals(cells.data(), kCmapCoefs, "cmap type data")) return false;
        out->push_back({n, (long)coef->size(), n / 360.0});
        coef->insert(coef->end(), cells.begin(), cells.begin() + (long)n * n * 16);
    }
    return true;
}

}  // namespace

// The block is read into a scratch object and moved in only when it is
// whole and every index is in range: a refused block leaves the tables as
// they were.
bool CmdCore_BondTerms::LoadSetup(FILE* fp, bool swap, int natoms)
{
    // the counts at the block's head, as a reader of the file knows them
    static const char* const names[12] = {
        "the count of bonds (word 1)",           "the count of angles (word 2)",
        "the count of Urey-Bradley terms (word 3)", "the count of dihedrals (word 4)",
        "the count of impropers (word 5)",       "the count of cross-term maps (word 6)",
        "the count of bond types (word 7)",      "the count of angle types (word 8)",
        "the count of Urey-Bradley types (word 9)", "the count of dihedral types (word 10)",
        "the count of improper types (word 11)", "the count of cross-term map types (word 12)"};
    BlockReader r(fp, swap);
    int c[12], resv[10];
    for (int k = 0; k < 12; k++) {
        if (!r.ints(&c[k], 1, names[k])) return false;
        if (c[k] < 0) return BlockReader::damaged(names[k]);
    }
    if (!r.ints(resv, 10, "the reserved words (words 13 to 22)")) return false;
    CsysUtility::logpf(" #bonds: %d\n #angles: %d\n #dihedrals: %d\n #improper dihedrals: %d\n #cmaps: %d\n", c[0],
                       c[1], c[3], c[4], c[5]);
    std::vector<int> bonds, angls, ureys, cmaps;
    std::vector<double> pb, pa, pu, pd;
    std::vector<tbonded_dihe_> dihes, imprs;
    std::vector<int> dtypes, itypes;
    std::vector<tbonded_type_impr_> pi;
    std::vector<tbonded_type_cmap_> pc;
    std::vector<double> coef;
    const bool ok = readTerms(r, c[0], 3, 2, natoms, c[6], "bond data", &bonds) &&
                    readParams(r, c[6], 2, "bondtype data", &pb) &&
                    readTerms(r, c[1], 4, 3, natoms, c[7], "angle data", &angls) &&
                    readParams(r, c[7], 2, "angletype data", &pa) &&
                    readTerms(r, c[2], 3, 2, natoms, c[8], "urey data", &ureys) &&
                    readParams(r, c[8], 2, "urey type data", &pu) &&
                    readDiheLike(r, c[3], natoms, c[9], "dihe data", "dihe data t", &dihes, &dtypes) &&
                    readParams(r, c[9], 3, "dihe type data", &pd) &&
                    readDiheLike(r, c[4], natoms, c[10], "impr data", "impr data t", &imprs, &itypes) &&
                    readImprParams(r, c[10], &pi) &&
                    readTerms(r, c[5], 9, 8, natoms, c[11], "cmap data", &cmaps) &&
                    readCmapParams(r, c[11], &pc, &coef);
    if (!ok) return false;

    release();
    for (size_t t = 0; t < bonds.size(); t += 3) m_bonds.push_back({bonds[t], bonds[t + 1], bonds[t + 2]});
    for (size_t t = 0; t < pb.size(); t += 2) m_types_bond.push_back({pb[t], pb[t + 1]});
    for (size_t t = 0; t < angls.size(); t += 4)
        m_angls.push_back({angls[t], angls[t + 1], angls[t + 2], angls[t + 3]});
    for (size_t t = 0; t < pa.size(); t += 2) m_types_angl.push_back({pa[t], pa[t + 1]});
    for (size_t t = 0; t < ureys.size(); t += 3) m_ureys.push_back({ureys[t], ureys[t + 1], ureys[t + 2]});
    for (size_t t = 0; t < pu.size(); t += 2) m_types_urey.push_back({pu[t], pu[t + 1]});
    for (size_t t = 0; t < pd.size(); t += 3) m_types_dihe.push_back({pd[t], pd[t + 1], pd[t + 2]});
    for (size_t t = 0; t < cmaps.size(); t += 9) {
        tbonded_cmap_ m;
        std::copy(cmaps.begin() + (long)t, cmaps.begin() + (long)t + 8, m.atoms);
        m.itype = cmaps[t + 8];
        m_cmaps.push_back(m);
    }
    m_dihes.swap(dihes), m_dihe_types.swap(dtypes);
    m_imprs.swap(imprs), m_impr_types.swap(itypes);
    m_types_impr.swap(pi), m_types_cmap.swap(pc), m_cmap_coef.swap(coef);
    m_nbonds = c[0], m_nangls = c[1], m_nureys = c[2], m_ndihes = c[3], m_nimprs = c[4], m_ncmaps = c[5];
    m_ntypes_bond = c[6], m_ntypes_angl = c[7], m_ntypes_urey = c[8];
    m_ntypes_dihe = c[9], m_ntypes_impr = c[10], m_ntypes_cmap = c[11];
    AllocateFlags();
    return true;
}
