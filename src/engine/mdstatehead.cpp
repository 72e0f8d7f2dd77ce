// Head of a state block.
#include "engine/mdstatehead.h"

#include <cmath>
#include <cstring>
#include <strings.h>
#include <sys/stat.h>
#include <vector>

#include "base/mdrandom.h"
#include "base/mdstring.h"
#include "base/mdsysutility.h"
#include "engine/mdcore.h"
#include "molsys/mdreactcoord.h"

bool ReadStateHead(FILE* fp, tmdstatehead_* head)
{
    char magic[9] = {0};
    if (!fp || std::fread(magic, 1, 8, fp) != 8) {
        CsysUtility::logpfs("** failed to locate TAVIR restart file marker!!\n");
        return false;
    }
    if (strncasecmp(magic, "TAVIRRST", 8) != 0) {
        for (char& c : magic)
            if (c != 0 && (c < 32 || c > 126)) c = '?';
        CsysUtility::logpfs("** This file is not a valid TAVIR restart file \"%s\"!!\n", magic);
        return false;
    }
    CsysUtility::TellMarkerCase(magic, "TAVIRRST", "the state block");
    double stamp = 0.0;
    if (std::fread(&stamp, sizeof(double), 1, fp) != 1) {
        CsysUtility::logpfs("** failed to read machine marker on loading state!!\n");
        return false;
    }
    head->swap = false;
    if (!(std::fabs(stamp - 2.0) < 0.001)) {
        CsysUtility::swap8_aligned(&stamp, 1);
        if (!(std::fabs(stamp - 2.0) < 0.001)) {
            CsysUtility::logpfs("** something went wrong, no proper machine stamp found!!\n");
            return false;
        }
        head->swap = true;
    }
    if (!CsysUtility::fread(&head->natoms, 1, fp, head->swap, "natoms")) return false;
    if (!CsysUtility::fread(&head->curstep, 1, fp, head->swap, "curstep")) return false;
    if (!CsysUtility::fread(&head->stepstart, 1, fp, head->swap, "stepstart")) return false;
    if (head->natoms < 0) {
        CsysUtility::logpfs("** invalid atom count %d in state file\n", head->natoms);
        return false;
    }
    if (!std::isfinite(head->curstep) || !std::isfinite(head->stepstart)) {
        CsysUtility::logpfs("** invalid step in state file\n");
        return false;
    }
    return true;
}

bool WriteFileMagicAndStamp(FILE* fp, const char magic[8])
{
    if (std::fwrite(magic, 1, 8, fp) != 8) {
        CsysUtility::logpfs("* failed to write TAVIR restart file marker!!\n");
        return false;
    }
    const double stamp = 2.0;
    if (std::fwrite(&stamp, sizeof(double), 1, fp) != 1) {
        CsysUtility::logpfs("* failed to write machine marker!!\n");
        return false;
    }
    return true;
}

// ------------------------------------------------------- whole state file

namespace {

// Reads at fixed offsets of a file of known size, in the file's byte order.
struct tstate_walk_ {
    FILE* fp = nullptr;
    long long base = 0;  // where the block begins in the file
    long long size = 0;  // bytes from there to the end
    bool swap = false;

    bool get(long long at, void* buf, int n) const
    {
        if (at < 0 || at + n > size || fseeko(fp, (off_t)(base + at), SEEK_SET) != 0) return false;
        if (std::fread(buf, 1, (size_t)n, fp) != (size_t)n) return false;
        if (swap) {
            unsigned char* b = static_cast<unsigned char*>(buf);
            for (int k = 0; k < n / 2; k++) std::swap(b[k], b[n - 1 - k]);
        }
        return true;
    }
    bool i32(long long at, int* v) const { return get(at, v, 4); }
    // a count c >= 0 at `at`, followed by c items of `width` bytes: the
    // offset after them, -1 when they cannot all be in the file
    long long counted(long long at, long long width) const
    {
        int c = 0;
        if (!i32(at, &c) || c < 0) return -1;
        const long long end = at + 4 + width * c;
        return end <= size ? end : -1;
    }
};

// End of a reaction-coordinate state record that begins at `at` (with the
// steering part when steered), -1 when it cannot be whole.
long long rcRecordEnd(const tstate_walk_& w, long long at, bool steered)
{
    if (steered) {
        int flag = -1;
        if (!w.i32(at, &flag) || (flag != 0 && flag != 1)) return -1;
        at += 4 + 3 * 8;  // started flag; start step, start position, work
    }
    at += 2 * 4 + 4 * 8;  // dwelling counters and sums
    if (at > w.size) return -1;
    at = w.counted(at, 8);  // forces of the dwelling
    if (at >= 0) at = w.counted(at, 8);  // forces of its equilibration
    if (at >= 0) at = w.counted(at, 8 + 4);  // save points: best value, reach count
    return at;
}

// End of a division block (the fourth flag of the state) that begins at
// `at`, for n atoms; -1 when it cannot be whole.
long long divisionBlockEnd(const tstate_walk_& w, long long at, int n)
{
    int P = 0, grid = -1;
    if (!w.i32(at, &P) || P < 1) return -1;
    at += 4 + 4LL * P + 4LL * n;  // block ends, internal order
    if (!w.i32(at, &grid) || (grid != 0 && grid != 1)) return -1;
    at += 4;
    if (grid == 1) {
        int d[3] = {0, 0, 0};
        for (int k = 0; k < 3; k++)
            if (!w.i32(at + 4 * k, &d[k]) || d[k] < 1) return -1;
        if ((long long)d[0] * d[1] * d[2] != P) return -1;
        at += 12 + 8 * ((d[0] + 1LL) + (long long)d[0] * (d[1] + 1) + (long long)d[0] * d[1] * (d[2] + 1));
    }
    return at <= w.size ? at : -1;
}

}  // namespace

int StateFileWholeness(const char* path, const std::vector<bool>* steered, long long* trailing)
{
    if (trailing) *trailing = 0;
    FILE* fp = path && path[0] ? CsysUtility::fopeninput(path, "rb") : nullptr;
    if (!fp) return 0;
    const int whole = StateBlockWholeness(fp, steered, trailing);
    fclose(fp);
    return whole;
}

int StateBlockWholeness(FILE* fp, const std::vector<bool>* steered, long long* trailing)
{
    if (trailing) *trailing = 0;
    if (!fp) return 0;
    struct stat st;
    tstate_walk_ w;
    w.fp = fp;
    const off_t here = ftello(fp);
    w.base = here < 0 ? 0 : (long long)here;
    w.size = here >= 0 && fstat(fileno(fp), &st) == 0 && S_ISREG(st.st_mode) ? (long long)st.st_size - w.base : -1;
    int whole = 0;
    char magic[8];
    double stamp = 0.0;
    int n = -1, flags[6] = {0};
    long long at = 36;  // after magic, stamp, atom count and the two steps
    if (w.size >= at && w.get(0, magic, 8) && strncasecmp(magic, "TAVIRRST", 8) == 0 && w.get(8, &stamp, 8)) {
        w.swap = !(std::fabs(stamp - 2.0) < 0.001);
        if (w.swap && !(w.get(8, &stamp, 8) && std::fabs(stamp - 2.0) < 0.001)) at = -1;
        if (at > 0 && w.i32(16, &n) && n >= 0) {
            at += 4 + 6 * 8;  // cell type and parameters
            bool ok = true;
            for (int k = 0; k < 6 && ok; k++) ok = w.i32(at + 4 * k, &flags[k]);
            for (int k = 0; k < 3 && ok; k++) ok = flags[k] == 0 || flags[k] == 1;
            at += 6 * 4;
            at += 24LL * n;                          // coordinates
            if (flags[0] == 1) at += 4 + 24LL * n;   // initiated flag, velocities
            if (flags[1] == 1) at += 8LL * n;        // charges
            if (flags[2] == 1) at += 8LL * n;        // weights
            int streams = -1;
            ok = ok && w.i32(at + 4, &streams) && streams <= CmdRandomMach::NSTREAMS;
            if (ok) at += 8 + 16LL * (streams > 0 ? streams : 0);  // generator
            at += 9 * 8;                                              // coupling
            if (ok) at = w.counted(at, 4 * 8);                       // Nose-Hoover groups
            int nrc = 0;
            ok = ok && at >= 0 && w.i32(at, &nrc);
            if (ok) {
                at += 4;
                const bool known = steered && (long)steered->size() == (long)nrc;
                // the offsets where the records read so far may end
                std::vector<long long> ends(1, at);
                for (int k = 0; k < nrc && !ends.empty(); k++) {
                    std::vector<long long> next;
                    for (long long e : ends)
                        for (bool kind : {false, true}) {
                            if (known && kind != (*steered)[(size_t)k]) continue;
                            const long long f = rcRecordEnd(w, e, kind);
                            bool seen = f < 0;
                            for (long long g : next) seen = seen || g == f;
                            if (!seen && next.size() < 64) next.push_back(f);
                        }
                    ends.swap(next);
                }
                // a parallel run's division follows the records
                if (flags[3] == 1)
                    for (long long& e : ends) e = divisionBlockEnd(w, e, n);
                // then the reference of the lists: their update count, cell
                // and positions
                if (flags[5] == 1)
                    for (long long& e : ends)
                        if (e >= 0) e += 4 + 48 + 24LL * n;
                // a whole block may be followed by bytes no write leaves
                bool fits = false;
                long long shorter = -1;
                for (long long e : ends) {
                    fits = fits || e == w.size;
                    if (e > 0 && e < w.size && e > shorter) shorter = e;
                }
                const bool told = nrc <= 0 || known;
                if (fits) whole = told ? 1 : -1;
                else if (shorter > 0) whole = told ? 2 : -2;
                if (whole == 2 && trailing) *trailing = w.size - shorter;
            }
        }
    }
    // back where the block begins, for the reader
    if (here >= 0 && fseeko(fp, here, SEEK_SET) != 0) return 0;
    return whole;
}

namespace {

// the kind of each of the engine's reaction coordinates: steered at constant
// velocity (its state record has a steering part first) or not
std::vector<bool> steeredKinds(const CmdCore* core)
{
    std::vector<bool> kinds;
    if (core)
        for (const CmdReactCoord& rc : core->m_reactcoords) kinds.push_back(rc.m_isteermode == 1);
    return kinds;
}

}  // namespace

bool StateRecordsOfOtherKinds(FILE* fp, const CmdCore* core)
{
    const std::vector<bool> kinds = steeredKinds(core);
    const int mine = StateBlockWholeness(fp, &kinds);
    if (mine == 1 || mine < 0) return false;
    return StateBlockWholeness(fp, nullptr) == -1;
}

bool TellTrailingBytes(FILE* fp, const CmdCore* core, const char* kind, const char* name)
{
    const std::vector<bool> kinds = steeredKinds(core);
    long long trailing = 0;
    if (StateBlockWholeness(fp, core ? &kinds : nullptr, &trailing) != 2) return false;
    // the records may be of other kinds than the engine's (a save point of
    // a steered run loaded coordinates only into an engine that does not
    // steer): a block that ends with the file when its records are read as
    // either kind is whole
    if (StateBlockWholeness(fp, nullptr) == -1) return false;
    CsysUtility::logpfs("** %s file%s%s is longer than a whole %s: %lld %s its end, which no write leaves; nothing "
                        "was loaded\n",
                        kind, name ? " " : "", name ? name : "", kind, trailing,
                        trailing == 1 ? "byte follows" : "bytes follow");
    return true;
}

bool TellRestartTmp(const CmdString& name, const CmdCore* core)
{
    struct stat st;
    if (name.isEmpty() || lstat(name.c_str(), &st) == 0) return false;
    const CmdString tmp = name + ".tmp";
    const CmdString prev = name + ".prev";
    const std::vector<bool> kinds = steeredKinds(core);
    if (!CsysUtility::isTavirRSTfile(tmp)) {
        // only the restart write before the last is left
        if (StateFileWholeness(prev.c_str(), core ? &kinds : nullptr) != 1) return false;
        CsysUtility::logpfs("** state file %s is missing, but %s holds the whole state of the restart write before "
                            "it: rename it to %s to continue from there\n",
                            name.c_str(), prev.c_str(), name.c_str());
        return true;
    }
    long long trailing = 0;
    const int whole = StateFileWholeness(tmp.c_str(), core ? &kinds : nullptr, &trailing);
    if (whole == 1) {
        CsysUtility::logpfs("** state file %s is missing, but %s holds the whole state of the last restart write (the "
                            "run was stopped between its renames): rename it to %s to continue from it\n",
                            name.c_str(), tmp.c_str(), name.c_str());
        return true;
    }
    if (whole < 0) {
        CsysUtility::logpfs("** state file %s is missing, and %s is there, left by a restart write: its "
                            "reaction-coordinate records can be checked only with the setup it belongs to (loadsetup, "
                            "then loadstate %s) before it is renamed to %s\n",
                            name.c_str(), tmp.c_str(), name.c_str(), name.c_str());
        return true;
    }
    CmdString hint;
    if (StateFileWholeness(prev.c_str(), core ? &kinds : nullptr) == 1)
        hint.format("; %s holds the restart write before it: rename it to %s to continue from there", prev.c_str(),
                    name.c_str());
    if (whole == 2)
        CsysUtility::logpfs("** state file %s is missing, and %s is longer than a whole state (%lld %s its end, "
                            "which no restart write leaves): it cannot be continued from%s\n",
                            name.c_str(), tmp.c_str(), trailing, trailing == 1 ? "byte follows" : "bytes follow",
                            hint.c_str());
    else
        CsysUtility::logpfs("** state file %s is missing, and %s holds only part of a state (a restart write that "
                            "did not end): it cannot be continued from%s\n",
                            name.c_str(), tmp.c_str(), hint.c_str());
    return true;
}
