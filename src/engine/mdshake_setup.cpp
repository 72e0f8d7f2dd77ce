// CmdShake: the SHAKE block of the system setup file (layout in the header).
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/mdsysutility.h"
#include "engine/mdshake.h"

namespace {

// one stored pair: int32 i, int32 j, f64 squared length, no padding
const size_t PAIRBYTES = 16;

// A count read from the file that the rest of the file cannot hold is
// refused before anything is allocated for it.
bool countFits(FILE* fp, long count, size_t itembytes, const char* what)
{
    const long left = CsysUtility::BytesLeft(fp);
    // A negative count is refused outright, while a negative BytesLeft lets the count through, so
    // a short file then shows up only in the read itself. The product is formed in double because
    // it could overflow a 32-bit long. With 16-byte pairs, a count of 1000 needs 16000 bytes left.
    if (count >= 0 && (left < 0 || (double)count * (double)itembytes <= (double)left)) return true;
    CsysUtility::logpfs("** bad %s in shake block of setup file: %ld\n", what, count);
    return false;
}

}  // namespace

bool CmdShake::SaveSetup(FILE* fp, int /*natoms*/, const int* n2o) const
{
    const int32_t npairs = m_npairs > 0 ? m_npairs : 0;
    if (!CsysUtility::fwrite(&npairs, sizeof(npairs), 1, fp, "m_npairs in shake")) return false;
    // An empty block ends after its pair count, and LoadSetup likewise reads no group count in
    // that case.
    if (npairs <= 0) return true;

    std::vector<unsigned char> buf((size_t)npairs * PAIRBYTES);
    for (int k = 0; k < npairs; ++k) {
        const tshake_pair_& p = m_pairs[(size_t)k];
        // Only the atom indices are translated. The pairs keep their stored order, so the group
        // ends written below, which count pairs, stay valid in any atom order.
        const int32_t ij[2] = {n2o ? n2o[p.i] : p.i, n2o ? n2o[p.j] : p.j};
        unsigned char* rec = buf.data() + (size_t)k * PAIRBYTES;
        // Copying field by field keeps the record at 16 bytes whatever the layout of tshake_pair_
        // is.
        memcpy(rec, ij, 8);
        memcpy(rec + 8, &p.length, 8);
    }
    if (!CsysUtility::fwrite(buf.data(), PAIRBYTES, (unsigned long)npairs, fp, "shake pairs data")) return false;

    const int32_t ngroup = m_ngroup;
    if (!CsysUtility::fwrite(&ngroup, sizeof(ngroup), 1, fp, "m_ngroup in shake")) return false;
    // The leading 0 of m_groupidx is left out: groups of 2, 1 and 3 pairs are held as 0 2 3 6 and
    // written as 2 3 6.
    std::vector<int32_t> ends(m_groupidx.begin() + 1, m_groupidx.end());
    return CsysUtility::fwrite(ends.data(), sizeof(int32_t), ends.size(), fp, "group index in shake");
}

namespace {

// The pairs of the block, checked against the engine's atoms.
bool readPairs(FILE* fp, int npairs, int natoms, bool swap, std::vector<tshake_pair_>* pairs)
{
    std::vector<unsigned int> raw((size_t)npairs * PAIRBYTES / 4);
    // Read without swapping, since a record mixes 4-byte and 8-byte fields; each is reversed below
    // at its own width.
    if (!CsysUtility::fread(raw.data(), raw.size(), fp, false, "shake pairs")) return false;
    pairs->resize((size_t)npairs);
    for (int k = 0; k < npairs; ++k) {
        unsigned char* rec = reinterpret_cast<unsigned char*>(raw.data()) + (size_t)k * PAIRBYTES;
        if (swap) {
            CsysUtility::swap4_aligned(rec, 2);
            CsysUtility::swap8_aligned(rec + 8, 1);
        }
        int32_t ij[2];
        tshake_pair_& p = (*pairs)[(size_t)k];
        memcpy(ij, rec, 8);
        memcpy(&p.length, rec + 8, 8);
        p.i = ij[0];
        p.j = ij[1];
        // The negated comparison also catches a length that is not a number. The atom bounds must
        // hold before checkGroups, which uses the atoms as indices.
        if (p.i < 0 || p.j < 0 || p.i >= natoms || p.j >= natoms || p.i == p.j || !(p.length > 0.0) ||
            !std::isfinite(p.length)) {
            CsysUtility::logpfs("** bad shake pair %d in setup file: atoms %d %d, squared length %g\n", k, p.i,
                                p.j, p.length);
            return false;
        }
    }
    return true;
}

// Group ends must rise strictly to npairs, and no atom may sit in two
// groups: the groups are solved independently.
bool checkGroups(const std::vector<tshake_pair_>& pairs, const std::vector<int>& idx, int natoms)
{
    const int ngroup = (int)idx.size() - 1;
    // Starting from 0, a strict rise leaves no group empty and no end negative; together with the
    // last end being the pair count, it keeps every k below inside pairs. Ends 2 2 6 fail at group
    // 1.
    for (int g = 0; g < ngroup; ++g)
        if (idx[(size_t)g + 1] <= idx[(size_t)g]) {
            CsysUtility::logpfs("** bad end %d of shake group %d in setup file\n", idx[(size_t)g + 1], g);
            return false;
        }
    if (idx.back() != (int)pairs.size()) {
        CsysUtility::logpfs("** shake groups in setup file end at %d, not at %d pairs\n", idx.back(),
                            (int)pairs.size());
        return false;
    }
    // Holds the group that first claimed each atom, -1 for none. An atom may recur within its
    // group: pairs 0-1 and 0-2 may share group 0, but 2-3 in group 1 is then refused for atom 2.
    std::vector<int> owner((size_t)natoms, -1);
    for (int g = 0; g < ngroup; ++g)
        for (int k = idx[(size_t)g]; k < idx[(size_t)g + 1]; ++k)
            for (int a : {pairs[(size_t)k].i, pairs[(size_t)k].j}) {
                if (owner[(size_t)a] >= 0 && owner[(size_t)a] != g) {
                    CsysUtility::logpfs("** shake groups %d and %d in setup file share atom %d\n",
                                        owner[(size_t)a], g, a);
                    return false;
                }
                owner[(size_t)a] = g;
            }
    return true;
}

}  // namespace

// Everything is read into locals and checked first, so a failed load leaves the held constraints
// as they were, though the file position has moved on.
bool CmdShake::LoadSetup(FILE* fp, int natoms, bool swap)
{
    int npairs = 0;
    if (!CsysUtility::fread(&npairs, 1, fp, swap, "number of shake pairs")) return false;
    if (npairs < 1) {
        clear();
        return true;
    }
    if (!countFits(fp, npairs, PAIRBYTES, "number of shake pairs")) return false;
    std::vector<tshake_pair_> pairs;
    if (!readPairs(fp, npairs, natoms, swap, &pairs)) return false;
    CsysUtility::logpf(" # of Shake pairs: %d\n", npairs);

    int ngroup = 0;
    if (!CsysUtility::fread(&ngroup, 1, fp, swap, "number of independent group")) return false;
    CsysUtility::logpf(" # of independent groups in Shake: %d\n", ngroup);
    // Every group owns at least one pair, so more groups than pairs cannot be right; the test also
    // bounds the allocation that follows.
    if (ngroup < 1 || ngroup > npairs) {
        CsysUtility::logpfs("** bad number of shake groups in setup file: %d for %d pairs\n", ngroup, npairs);
        return false;
    }
    // Entry 0 stays 0, the start of the first group, which the file does not store.
    std::vector<int> idx((size_t)ngroup + 1, 0);
    if (!CsysUtility::fread(idx.data() + 1, (unsigned long)ngroup, fp, swap, "group data")) return false;
    if (!checkGroups(pairs, idx, natoms)) return false;

    clear();
    m_pairs.swap(pairs);
    m_groupidx.swap(idx);
    m_npairs = npairs;
    m_ngroup = ngroup;
    // The atom lists are not in the file and are rebuilt from the pairs and group index, so this
    // comes after both are installed.
    BuildGroupIatoms(natoms);
    return true;
}
