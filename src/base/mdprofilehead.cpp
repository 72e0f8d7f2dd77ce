// The head of the binary profile layout.
#include "base/mdprofilehead.h"

#include "base/mdsysutility.h"

namespace profilehead {

// Eight characters without a terminating zero, so it must be written and compared by length, not
// as a C string.
const char kMagic[8] = {'T', 'A', 'V', 'I', 'R', 'E', 'N', 'E'};

namespace {
bool putbytes(FILE* fp, const void* p, size_t n) { return n == 0 || ::fwrite(p, 1, n, fp) == n; }
}  // namespace

bool Write(FILE* fp, const std::vector<CmdString>& names)
{
    if (!putbytes(fp, kMagic, 8)) {
        CsysUtility::logpfs("* failed to write TAVIR energies file marker!!\n");
        return false;
    }
    // The stamp goes out in the machine's own byte order; read with the bytes reversed, 2 becomes
    // 33554432.
    if (!putbytes(fp, &kStamp, 4)) {
        CsysUtility::logpfs("* failed to write machine marker!!\n");
        return false;
    }
    const int ncol = (int)names.size();
    if (!putbytes(fp, &ncol, 4)) {
        CsysUtility::logpfs("* failed to write machine energy index!!\n");
        return false;
    }
    // Names are stored without a terminating zero, so the length is the only way to find the next
    // one. An empty name is just the length 0.
    for (const CmdString& s : names) {
        const int n = s.len();
        if (!putbytes(fp, &n, 4) || !putbytes(fp, s.c_str(), (size_t)n)) {
            CsysUtility::logpfs("* failed to write description of energies\n");
            return false;
        }
    }
    return true;
}

}  // namespace profilehead
