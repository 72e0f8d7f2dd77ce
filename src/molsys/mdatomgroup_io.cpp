// CmdPSF_AtomGroup: text and binary forms of a group (see mdatomgroup.h).
#include <sys/types.h>

#include <cstdio>
#include <vector>

#include "base/mdnumtext.h"
#include "base/mdstring.h"
#include "base/mdsysutility.h"
#include "base/mdtxtfile.h"
#include "molsys/mdatomgroup.h"

namespace {

// An index word: the whole word as an integer; -1 when it is not one or the
// number does not fit.
int indexFromWord(const char* w)
{
    // A word that is not a number and a negative number both come back below zero, so the callers
    // need only the one test for a value under 0.
    int v = -1;
    return IntWord(w, &v) ? v : -1;
}

}  // namespace

// Only the count and the indices are written; the name has no place in the text form.
bool CmdPSF_AtomGroup::SaveToTxt(FILE* fp) const
{
    const int n = GetAtomCount();
    bool ok = std::fprintf(fp, "%d\n", n) >= 0;
    for (int k = 1; k <= n && ok; ++k) {
        ok = std::fprintf(fp, "%10d", m_atoms[(size_t)k - 1]) >= 0;
        // The k < n test leaves the last line break to the statement after the loop. With 20 atoms
        // one break follows the 10th index and the final one follows the 20th, so there are two
        // lines, as many as LoadFromTxt computes.
        if (ok && k % 10 == 0 && k < n) ok = std::fputc('\n', fp) != EOF;
    }
    if (ok) ok = std::fputc('\n', fp) != EOF;
    return ok;
}

// The old list is dropped before anything is read, so after a failure the group is empty or holds
// the indices read so far. The name is not touched.
bool CmdPSF_AtomGroup::LoadFromTxt(CmdTxtFile* file)
{
    m_atoms.clear();
    CmdString line;
    if (!file->GetNextLine(&line) || file->eof()) {
        if (!file->Failed())
            CsysUtility::logpfs("** bad atom group: \"%s\" ends at line %ld, where the group's count of atoms is "
                                "due\n",
                                file->Path(), file->LineNumber());
        return false;
    }
    // Kept now because LineNumber() moves on with the index lines, and the mismatch message below
    // names the count's line.
    const long countline = file->LineNumber();
    CmdString head(line);
    head.trim();
    // the whole line is the count: "596x" or a blank line is none
    int count = indexFromWord(head.c_str());
    if (head.isEmpty() || count < 0) {
        CsysUtility::logpfs("** bad atom group at line %ld of \"%s\": \"%s\" is not a count of atoms (a whole "
                            "number from 0)\n",
                            countline, file->Path(), head.c_str());
        return false;
    }
    // Rounds up to full lines of ten: 23 atoms give 32 / 10 = 3 lines, 20 give 29 / 10 = 2.
    const long nlines = count > 0 ? ((long)count + 9) / 10 : 0;
    std::vector<CmdString> words;
    for (long l = 0; l < nlines; ++l) {
        // Leaves the loop without a message, since the count comparison below reports the
        // shortfall.
        if (!file->GetNextLine(&line) || file->eof()) break;  // the file ends early
        line.splitIntoArgs(&words);
        for (const CmdString& w : words) {
            const int a = indexFromWord(w.c_str());
            if (a < 0) {
                CsysUtility::logpfs("** bad atom group at line %ld of \"%s\": \"%s\" is not an atom index (a whole "
                                    "number from 0)\n",
                                    file->LineNumber(), file->Path(), w.c_str());
                return false;
            }
            m_atoms.push_back(a);
        }
    }
    if (file->Failed()) return false;
    // The words on a single line are not counted; only the total must match.
    if (GetAtomCount() != count) {
        CsysUtility::logpfs("** bad atom group %d atoms required, %d found (count in line %ld of \"%s\", its %ld "
                            "lines of indices end at line %ld)\n",
                            count, GetAtomCount(), countline, file->Path(), nlines, file->LineNumber());
        return false;
    }
    return true;
}

bool CmdPSF_AtomGroup::SaveSetup(FILE* fp, const char* label) const
{
    const int n = GetAtomCount();
    if (!CsysUtility::fwrite(&n, sizeof(int), 1, fp, label)) return false;
    if (n == 0) return true;
    if (!CsysUtility::fwrite(m_atoms.data(), sizeof(int), (unsigned long)n, fp, label)) return false;
    return m_name.SaveData(fp);
}

// Indices go into a local buffer and replace the list only after every check here has passed, so
// an earlier failure leaves the group as it was.
bool CmdPSF_AtomGroup::LoadSetup(FILE* fp, const char* label, bool swap, int natoms)
{
    const char* what = label ? label : "atom group";
    int n = 0;
    if (!CsysUtility::fread(&n, 1, fp, swap, what)) return false;
    if (n < 0) {
        CsysUtility::logpfs("** bad atom group %s: count %d\n", what, n);
        return false;
    }
    // SaveSetup stops after a zero count, so no name follows to be read and the present one stays.
    if (n == 0) {
        m_atoms.clear();
        return true;
    }
    if (natoms >= 0 && n > natoms) {
        CsysUtility::logpfs("** bad atom group %s: %d atoms stored for a system of %d atoms\n", what, n,
                            natoms);
        return false;
    }
    // the indices and at least the name's length field must still be there
    const long long left = CsysUtility::BytesLeft(fp);
    // Tested before the buffer is allocated, so that a corrupt count cannot ask for huge memory.
    // Three atoms need 4 * 3 + 4 = 16 bytes; the 64-bit product cannot overflow.
    const long long need = 4LL * (long long)n + 4LL;
    if (left >= 0 && need > left) {
        CsysUtility::logpfs("** bad atom group %s: %d atoms stored but only %lld bytes left\n", what, n,
                            left);
        return false;
    }
    std::vector<int> buf((size_t)n);
    if (!CsysUtility::fread(buf.data(), (unsigned long)n, fp, swap, what)) return false;
    if (natoms >= 0) {
        for (int a : buf) {
            if (a < 0 || a >= natoms) {
                CsysUtility::logpfs("** bad atom group %s: atom index %d outside 0..%d\n", what, a,
                                    natoms - 1);
                return false;
            }
        }
    }
    // check the name's length against the file before the string reads it
    const long long nameleft = CsysUtility::BytesLeft(fp);
    // BytesLeft still includes the 4-byte length field, hence nameleft - 4: with 10 bytes left the
    // name may take 6.
    if (nameleft >= 0) {
        int len = 0;
        if (!CsysUtility::fread(&len, 1, fp, swap, what)) return false;
        if (len > 0 && (long long)len > nameleft - 4) {
            CsysUtility::logpfs("** bad atom group %s: name of %d bytes but only %lld bytes left\n", what,
                                len, nameleft - 4);
            return false;
        }
        // Steps back over the length just peeked at, because LoadData reads the string record from
        // its start.
        if (fseeko(fp, -4, SEEK_CUR) != 0) return false;
    }
    m_atoms.swap(buf);
    return m_name.LoadData(fp, swap);
}
