// The lambda-dynamics restart file, written by the printing process.
//
//   offset  0  8 bytes  magic "ilambdyn"
//           8  int32    machine stamp 2 (read in either byte order)
//          12  int32    version 1
//          16  int32    MD step
//          20  1 byte   m_bTempBath
//          21  int32    N
//          25  int32    print frequency
//          29  double   bath temperature, K
//   from 37, when the object has variables: doubles RNORMXL, BVCRT, X, V, F,
//   M, E, beta, old X, pre X, random forces (N each), the Gamma table (4N).
// The old layout has neither the magic nor the version.
#include <cstdio>
#include <cstring>
#include <exception>

#include "base/mdsysutility.h"
#include "base/mpiutility.h"
#include "engine/mdlambdadyn.h"
#include "base/mdrstbuffer.h"

namespace {

// The array has nine chars for the terminating zero, but writer and reader both handle just the
// first eight bytes, so the zero does not reach the file.
const char kMagic[9] = "ilambdyn";

} // namespace

// Save and load both walk this one list, so its order is the order of the arrays in the file;
// inserting or moving an entry changes the layout and makes existing files read into the wrong
// arrays. The pointers lead to the object's own vectors, which lets the loader take each length
// from them and swap the new contents in.
std::vector<std::vector<double>*> CmdLambdaDyn::RstArrays()
{
    return {&m_RNORMXL,  &m_BVCRT,    &m_Xlambdas, &m_Vlambdas,    &m_Flambdas,    &m_Mlambdas,
            &m_Elambdas, &m_Blambdas, &m_oldXlambdas, &m_preXlambdas, &m_fRands, &m_Gamma};
}

// Existence is tested by opening for reading, so a file that is there but cannot be opened counts
// as absent.
bool CmdLambdaDyn::IsHasRestartFile() const
{
    FILE* fp = CsysUtility::opentxtfileforread(m_rstFileName.c_str());
    if (!fp) return false;
    fclose(fp);
    return true;
}

bool CmdLambdaDyn::SaveRstFile(int step, bool keepCopy)
{
    // A process without output has nothing to write, and true keeps it from reporting a failure.
    if (!CmpiUtility::IsOutputEnable()) return true;
    const char* name = m_rstFileName.c_str();
    bool ok = false;
    try {
        // The whole image is built in memory before SaveWhole is called, so an exception during
        // the building, such as a failed allocation, leaves the file on disk untouched.
        CmdRstBuffer b;
        b.Bytes(kMagic, 8);
        // The stamp has to come before the other integers, because the reader learns from it
        // whether to swap their bytes.
        b.Int32(2);
        b.Int32(1);
        b.Int32(step);
        b.Flag(m_bTempBath);
        b.Int32(m_nlambdas);
        b.Int32(m_prtfrq);
        b.Doubles(&m_tbath, 1);
        for (std::vector<double>* a : RstArrays()) b.Doubles(*a);
        ok = SaveWhole(m_rstFileName, b.Data(), CsysUtility::m_mainargv.backup);
    } catch (const std::exception&) {
        ok = false;
    }
    if (!ok) {
        CsysUtility::logpfs("**Failed to write LambdaDyn restart file: \"%s\"\n", name);
        return false;
    }
    // The copy is attempted only once the main file is saved. When the copy fails the result is
    // false although the restart file itself was written.
    if (keepCopy && !KeepStepCopy(m_rstFileName, step)) {
        CsysUtility::logpfs("**Failed to keep a copy of \"%s\" as \"%s__#%d\"\n", name, name, step);
        return false;
    }
    return true;
}

// Leaves the cursor on the m_bTempBath byte, where LoadRstFile goes on: offset 20, or offset 8 in
// the old layout, which starts with just the stamp and the step (4 + 4 bytes). It changes nothing
// in the object.
bool CmdLambdaDyn::ReadRstHeader(CmdRstCursor& c, int step) const
{
    const char* name = m_rstFileName.c_str();
    if (!m_bOldRstFmt) {
        char magic[8];
        if (!c.Bytes(magic, 8)) {
            CsysUtility::ErrorMsg("*Failed to read ilambdyn stamp");
            return false;
        }
        // The eight bytes read carry no terminating zero, hence memcmp and not a string
        // comparison.
        if (memcmp(magic, kMagic, 8) != 0) {
            CsysUtility::ErrorMsg("*This is not a ilambdyn restart file");
            CsysUtility::ErrorMsg("*Failed to load ilambdyn restart file");
            return false;
        }
    }
    int32_t raw = 0, version = 0, stored = 0;
    // Testing the length first gives a file that ends here its own message, apart from a stamp
    // that is present but not recognised.
    if (c.Remaining() < 4) {
        CsysUtility::logpfs("*Failed to read restart file:\"%s\", @iCode\n", name);
        return false;
    }
    if (!c.Stamp(&raw)) {
        CsysUtility::logpfs("*Error machine code\n");
        return false;
    }
    CsysUtility::logp("* lambda restart file machine stamp code: %d\n", 2);
    CsysUtility::logp(c.IsSwapped() ? "@@@ big endian, need swap\n" : "@@@ little endian, no swap needed\n");
    if (!m_bOldRstFmt) {
        if (!c.Int32(&version)) {
            CsysUtility::logpfs("**Failed to load data version indicator\n");
            return false;
        }
        CsysUtility::logp("@@@ file version: %d\n", version);
    }
    if (!c.Int32(&stored)) {
        CsysUtility::logpfs("**Failed to read restart file:\"%s\", @iStep\n", name);
        return false;
    }
    // The file must belong to the very step asked for: one stored at step 500 is refused when step
    // 1000 is wanted.
    if (stored != step) {
        CsysUtility::logpfs("Required MD @%d != %d in restart file\n", step, stored);
        return false;
    }
    CsysUtility::logp("@@@ reading LambdaDyn restart @ mdstep: %d\n", stored);
    return true;
}

bool CmdLambdaDyn::LoadRstFile(int step)
{
    const char* name = m_rstFileName.c_str();
    auto cut = [&](const char* field) {
        CsysUtility::logpfs("**Failed to read restart file:\"%s\", @%s\n", name, field);
        CsysUtility::logpfs("**Failed to load LambdaDyn restart file\n");
        return false;
    };
    try {
        std::vector<unsigned char> data;
        if (!LoadWhole(m_rstFileName, &data)) return false;
        CmdRstCursor c(data);
        if (!ReadRstHeader(c, step)) return false;
        bool tempBath = false;
        int32_t n = 0, prtfrq = 0;
        double tbath = 0.0;
        if (!c.Flag(&tempBath)) return cut("bTempBath");
        if (!c.Int32(&n)) return cut("N");
        // This test must come before the arrays, whose lengths are taken from the object and not
        // from the file. With 3 lambdas in the file and 4 in the object, the fourth RNORMXL would
        // be the first BVCRT and all later values would shift.
        if (n != m_nlambdas) {
            CsysUtility::logpfs("**Restart file \"%s\" holds %d lambdas, the object has %d\n", name, n, m_nlambdas);
            CsysUtility::logpfs("**Failed to load LambdaDyn restart file\n");
            return false;
        }
        if (!c.Int32(&prtfrq)) return cut("prtfrq");
        if (!c.Doubles(&tbath, 1)) return cut("tbath");
        std::vector<std::vector<double>*> arrays = RstArrays();
        std::vector<std::vector<double>> read(arrays.size());
        for (size_t a = 0; a < arrays.size(); a++)
            if (!c.Doubles(&read[a], arrays[a]->size())) return cut("arrays");
        // the whole file was read: only now does the object change
        m_bTempBath = tempBath;
        SetPrtfrq(prtfrq);   // a damaged count never becomes a division by zero
        m_tbath = tbath;
        // Swapping exchanges buffers without allocating, so no exception can leave this loop with
        // some arrays new and others old.
        for (size_t a = 0; a < arrays.size(); a++) arrays[a]->swap(read[a]);
    } catch (const std::exception&) {
        CsysUtility::logpfs("**Failed to load LambdaDyn restart file\n");
        return false;
    }
    return true;
}
