// CmdReactCoord: the records of one restraint or reaction coordinate inside
// the setup file (binary, the definition), the state file (binary, the
// steering progress and the save points) and the own system text file.
//
// Setup record: int32 group count, the groups (atom-group binary form), the
// kind keyword as a string record, then
//   restraint:  real k, int32 reference flag, and when it is 1: real
//               reference, real upper value, 6 reals geometry P then Q
//   coordinate: int32 steered, int32 mode, reals steering force, k,
//               velocity, start, end, target, int32 report interval and
//               format, string report file, string name, int32 dwell
//               stride, equilibration and gathering steps, string PMF file,
//               4 reals save start/end/step/tolerance, string save base
//               name, int32 number of save points.
// State record: for constant-velocity steering int32 started, reals start
// step, start, work; then int32 dwell countdown and pulling steps, 4 reals
// of dwelling sums, the two force lists (int32 length, reals), int32 number
// of save points and per point real best value and int32 reach count.
// Text form: one item per line in the order of the setup record.
//
// Every count is checked against what the file still holds before anything
// is allocated, and every atom index against the system's atom count; a
// record that fails leaves the reader's caller to give up the file.
#include <sys/types.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/mdnumtext.h"
#include "base/mdsysutility.h"
#include "base/mdtxtfile.h"
#include "molsys/mdpsf_writeutil.h"
#include "molsys/mdreactcoord.h"

namespace {

// n items of `size` bytes still fit in the stream
bool fits(FILE* fp, long long n, long long size)
{
    const long long left = CsysUtility::BytesLeft(fp);
    return n >= 0 && (left < 0 || n * size <= left);
}

bool putInt(FILE* fp, int v, const char* label) { return CsysUtility::fwrite(&v, sizeof(int), 1, fp, label); }
bool putFlag(FILE* fp, bool v, const char* label) { return putInt(fp, v ? 1 : 0, label); }
bool putReals(FILE* fp, const double* v, int n, const char* label)
{
    return CsysUtility::fwrite(v, sizeof(double), (unsigned long)n, fp, label);
}
bool putString(FILE* fp, const CmdString& s, const char* label)
{
    if (s.SaveData(fp)) return true;
    CsysUtility::logpfs("** failed on writing %s\n", label);
    return false;
}
bool getString(FILE* fp, bool swap, CmdString* s, const char* label)
{
    if (s->LoadData(fp, swap)) return true;
    CsysUtility::logpfs("** failed on reading %s\n", label);
    return false;
}
bool getFlag(FILE* fp, bool swap, bool* v, const char* label)
{
    int i = 0;
    if (!CsysUtility::fread(&i, 1, fp, swap, label)) return false;
    *v = i == 1;
    return true;
}

// ---------------------------------------------------------------- text

std::string real(double v) { return psfwrite::exactReal(v); }

// A record of the text form being read: its file and what it is ("restraint"
// or "reaction coordinate"), for the messages.
struct RecordIn {
    CmdTxtFile* f;
    const char* record;
};

// The next line of a record; false, reported, when the file ends first.
bool nextLine(const RecordIn& in, CmdString* line, const char* what)
{
    if (in.f->GetNextLine(line) && !in.f->eof()) return true;
    if (!in.f->Failed())
        CsysUtility::logpfs("** the %s record ends before its %s line (\"%s\" ends at line %ld)\n", in.record, what,
                            in.f->Path(), in.f->LineNumber());
    return false;
}

// The first n words of the next line, each read by word(text, &out[k]),
// which answers whether the whole word is a value of its kind.
template <class T, class Word>
bool lineWords(const RecordIn& in, int n, T* out, const char* what, const char* kind, Word word)
{
    CmdString line;
    if (!nextLine(in, &line, what)) return false;
    std::vector<CmdString> w;
    line.splitIntoArgs(&w);
    bool ok = (int)w.size() >= n;
    for (int k = 0; k < n && ok; ++k) ok = word(w[(size_t)k].c_str(), &out[k]);
    if (!ok)
        CsysUtility::logpfs("** bad %s line in a %s record: \"%s\" (line %ld of \"%s\"), where %d %s%s\n", what,
                            in.record, line.c_str(), in.f->LineNumber(), in.f->Path(), n, kind,
                            n == 1 ? " is due" : "s are due");
    return ok;
}

// finite reals
bool lineReals(const RecordIn& in, int n, double* out, const char* what)
{
    return lineWords(in, n, out, what, "number", RealWord);
}

// decimal ints
bool lineInts(const RecordIn& in, int n, int* out, const char* what)
{
    return lineWords(in, n, out, what, "whole number", IntWord);
}

bool lineText(const RecordIn& in, CmdString* out, const char* what)
{
    if (!nextLine(in, out, what)) return false;
    out->trim();
    return true;
}

}  // namespace

// The reference flag of the restraint records: 1 with the reference, and
// for the line and plane kinds without a reference 2, so that their line or
// plane (which the reference takes its first value from) is kept too.
static int referenceFlag(const CmdReactCoord& rc)
{
    if (rc.m_bRefSet) return 1;
    return (rc.m_itype == CmdReactCoord::RC_DIST2LINE || rc.m_itype == CmdReactCoord::RC_DIST2PLANE) ? 2 : 0;
}

// ================================================================ checks

// What a record must hold to be evaluated safely.
bool CmdReactCoord::checkLoaded(const char* what) const
{
    if (!IsValid()) {
        CsysUtility::logpfs("** bad %s record: kind %s needs atom groups it does not have\n", what,
                            GetType(0).c_str());
        return false;
    }
    // no declaration makes an empty group (and the text form of one would
    // not read back)
    for (const CmdPSF_AtomGroup& g : m_groups)
        if (g.size() == 0) {
            CsysUtility::logpfs("** bad %s record: an atom group without atoms\n", what);
            return false;
        }
    const double reals[] = {m_kforce, m_refval, m_upper, m_P[0], m_P[1], m_P[2], m_Q[0], m_Q[1], m_Q[2]};
    for (double v : reals)
        if (!std::isfinite(v)) {
            CsysUtility::logpfs("** bad %s record: a parameter is not a number\n", what);
            return false;
        }
    if ((m_itype == RC_DIST2LINE && m_Q[0] * m_Q[0] + m_Q[1] * m_Q[1] + m_Q[2] * m_Q[2] < 1e-20) ||
        (m_itype == RC_DIST2PLANE && m_P[0] * m_P[0] + m_P[1] * m_P[1] + m_P[2] * m_P[2] < 1e-20)) {
        CsysUtility::logpfs("** bad %s record: line direction or plane normal of no length\n", what);
        return false;
    }
    if (m_reportfrq < 1 || m_reportfmt < 0 || m_reportfmt > 1 || m_isteermode < 0 || m_isteermode > 1 ||
        m_dwellstride < 0 || m_dwellequil < 0 || m_dwellgather < 0) {
        CsysUtility::logpfs("** bad %s record: steering settings out of range\n", what);
        return false;
    }
    return true;
}

// ========================================================== setup record

bool CmdReactCoord::SaveSetup(FILE* fp, const char* label, bool restraint, bool named) const
{
    const char* l = label ? label : (restraint ? "restraint" : "reactcoord");
    if (!putInt(fp, (int)m_groups.size(), l)) return false;
    for (const CmdPSF_AtomGroup& g : m_groups)
        if (!g.SaveSetup(fp, l)) return false;
    if (!putString(fp, GetType(0), l)) return false;
    if (restraint) {
        const int flag = referenceFlag(*this);
        if (!putReals(fp, &m_kforce, 1, l) || !putInt(fp, flag, l)) return false;
        const double v[8] = {m_refval, m_upper, m_P[0], m_P[1], m_P[2], m_Q[0], m_Q[1], m_Q[2]};
        if (flag != 0 && !putReals(fp, v, 8, l)) return false;
        return !named || putString(fp, m_name, l);
    }
    const double steer[6] = {m_steerforce, m_kforce, m_velocity, m_posstart, m_posend, m_target};
    const double save[4] = {m_savestart, m_saveend, m_savestep, m_savetol};
    const int dwell[3] = {m_dwellstride, m_dwellequil, m_dwellgather};
    return putFlag(fp, m_bSteered, l) && putInt(fp, m_isteermode, l) && putReals(fp, steer, 6, l) &&
           putInt(fp, m_reportfrq, l) && putInt(fp, m_reportfmt, l) && putString(fp, m_reportfile, l) &&
           putString(fp, m_name, l) && CsysUtility::fwrite(dwell, sizeof(int), 3, fp, l) &&
           putString(fp, m_pmffile, l) && putReals(fp, save, 4, l) && putString(fp, m_savebase, l) &&
           putInt(fp, (int)m_savestate.size(), l);
}

bool CmdReactCoord::LoadSetup(FILE* fp, const char* label, bool swap, bool restraint, int natoms, bool named)
{
    const char* l = label ? label : (restraint ? "restraint" : "reactcoord");
    int ng = 0;
    if (!CsysUtility::fread(&ng, 1, fp, swap, l)) return false;
    if (!fits(fp, ng, 4)) {  // each group takes at least its count
        CsysUtility::logpfs("** bad %s record: %d atom groups\n", l, ng);
        return false;
    }
    m_groups.clear();
    for (int k = 0; k < ng; ++k) {
        CmdPSF_AtomGroup g;
        if (!g.LoadSetup(fp, l, swap, natoms)) return false;
        m_groups.push_back(g);
    }
    CmdString kw;
    if (!getString(fp, swap, &kw, l)) return false;
    if (!SetType(kw)) {
        CsysUtility::logpfs("** unknown rc type %s\n", kw.c_str());
        return false;
    }
    bool ok = restraint ? loadSetupRestraint(fp, l, swap) : loadSetupCoordinate(fp, l, swap);
    if (ok && restraint && named) ok = getString(fp, swap, &m_name, l);
    return ok && checkLoaded(l);
}

bool CmdReactCoord::loadSetupRestraint(FILE* fp, const char* l, bool swap)
{
    CsysUtility::logpf(" loading restrain %s\n", GetType(0).c_str());
    int flag = 0;
    if (!CsysUtility::fread(&m_kforce, 1, fp, swap, l) || !CsysUtility::fread(&flag, 1, fp, swap, l)) return false;
    m_bRefSet = flag == 1;
    if (flag != 1 && flag != 2) return true;
    double v[8];
    if (!CsysUtility::fread(v, 8, fp, swap, l)) return false;
    m_refval = v[0];
    m_upper = v[1];
    for (int k = 0; k < 3; ++k) {
        m_P[k] = v[2 + k];
        m_Q[k] = v[5 + k];
    }
    // a stored reference position stays in force
    if (m_itype == RC_POS && m_bRefSet) m_bRefPos = true;
    return true;
}

bool CmdReactCoord::loadSetupCoordinate(FILE* fp, const char* l, bool swap)
{
    CsysUtility::logpf(" loading RC %s\n", GetType(0).c_str());
    double steer[6], save[4];
    int dwell[3], nsave = 0;
    if (!getFlag(fp, swap, &m_bSteered, l) || !CsysUtility::fread(&m_isteermode, 1, fp, swap, l) ||
        !CsysUtility::fread(steer, 6, fp, swap, l) || !CsysUtility::fread(&m_reportfrq, 1, fp, swap, l) ||
        !CsysUtility::fread(&m_reportfmt, 1, fp, swap, l) || !getString(fp, swap, &m_reportfile, l) ||
        !getString(fp, swap, &m_name, l) || !CsysUtility::fread(dwell, 3, fp, swap, l) ||
        !getString(fp, swap, &m_pmffile, l) || !CsysUtility::fread(save, 4, fp, swap, l) ||
        !getString(fp, swap, &m_savebase, l) || !CsysUtility::fread(&nsave, 1, fp, swap, l))
        return false;
    m_steerforce = steer[0];
    m_kforce = steer[1];
    m_velocity = steer[2];
    m_posstart = steer[3];
    m_posend = steer[4];
    m_target = steer[5];
    m_dwellstride = dwell[0];
    m_dwellequil = dwell[1];
    m_dwellgather = dwell[2];
    m_savestart = save[0];
    m_saveend = save[1];
    m_savestep = save[2];
    m_savetol = save[3];
    if (nsave < 0) {
        CsysUtility::logpfs("** bad %s record: %d save points\n", l, nsave);
        return false;
    }
    m_savestate.clear();
    // the points are rebuilt from their setup; a setup that does not give
    // the stored number of points is a damaged record
    return nsave == 0 || InitSaveState(nsave, save[0], save[1], save[2], save[3], m_savebase);
}

// ========================================================== state record

bool CmdReactCoord::SaveState(FILE* fp) const
{
    if (m_isteermode == 1) {
        if (!putFlag(fp, m_bsteered_started, "bsteered_started") ||
            !putReals(fp, &m_istep_steered_started, 1, "m_istep_steered_started") ||
            !putReals(fp, &m_posstart, 1, "posstart") || !putReals(fp, &m_work, 1, "m_work"))
            return false;
    }
    if (!putInt(fp, m_dwellic, "m_dwellic") || !putInt(fp, m_icurstepsteered, "m_icurstepsteered") ||
        !putReals(fp, &m_dwellFsum, 1, "m_dwellFsum") || !putReals(fp, &m_dwellFsum2, 1, "m_dwellFsum2") ||
        !putReals(fp, &m_dwellPMF, 1, "m_dwellPMF") || !putReals(fp, &m_dwellPMFc, 1, "m_dwellPMFc"))
        return false;
    if (!putInt(fp, (int)m_dwellF.size(), "sizeof m_dwellF") ||
        (!m_dwellF.empty() && !putReals(fp, m_dwellF.data(), (int)m_dwellF.size(), "m_dwellF")))
        return false;
    if (!putInt(fp, (int)m_dwellF2.size(), "sizeof m_dwellF2") ||
        (!m_dwellF2.empty() && !putReals(fp, m_dwellF2.data(), (int)m_dwellF2.size(), "m_dwellF2")))
        return false;
    if (!putInt(fp, (int)m_savestate.size(), "sizeof m_savestate")) return false;
    for (const tmdrc_savestate_& s : m_savestate)
        if (!putReals(fp, &s.best, 1, m_name.c_str()) || !putInt(fp, s.nreach, m_name.c_str())) return false;
    return true;
}

namespace {

// a force list: int32 length (checked against the stream), then the reals
bool loadForces(FILE* fp, bool swap, std::vector<double>* v, const char* lenLabel, const char* label)
{
    v->clear();
    int n = 0;
    if (!CsysUtility::fread(&n, 1, fp, swap, lenLabel)) return false;
    if (!fits(fp, n, 8)) {
        CsysUtility::logpfs("** bad rc state record: %s %d\n", lenLabel, n);
        return false;
    }
    if (n == 0) return true;
    v->resize((size_t)n);
    return CsysUtility::fread(v->data(), (unsigned long)n, fp, swap, label);
}

}  // namespace

bool CmdReactCoord::LoadState(FILE* fp, bool swap)
{
    // the items named as a reader of the file knows them: the record of
    // this coordinate in the state block
    CmdString lb;
    auto label = [&](const char* item) -> const char* {
        lb.format("the %s of reaction coordinate %s in the state block", item, m_name.c_str());
        return lb.c_str();
    };
    if (m_isteermode == 1) {
        if (!getFlag(fp, swap, &m_bsteered_started, label("steering start flag")) ||
            !CsysUtility::fread(&m_istep_steered_started, 1, fp, swap, label("steering start step")) ||
            !CsysUtility::fread(&m_posstart, 1, fp, swap, label("steering start position")) ||
            !CsysUtility::fread(&m_work, 1, fp, swap, label("steering work")))
            return false;
    }
    if (!CsysUtility::fread(&m_dwellic, 1, fp, swap, label("dwell count")) ||
        !CsysUtility::fread(&m_icurstepsteered, 1, fp, swap, label("steered step count")) ||
        !CsysUtility::fread(&m_dwellFsum, 1, fp, swap, label("dwell force sum")) ||
        !CsysUtility::fread(&m_dwellFsum2, 1, fp, swap, label("dwell force square sum")) ||
        !CsysUtility::fread(&m_dwellPMF, 1, fp, swap, label("dwell free energy")) ||
        !CsysUtility::fread(&m_dwellPMFc, 1, fp, swap, label("dwell free energy count")))
        return false;
    if (!loadForces(fp, swap, &m_dwellF, "dwell force count", CmdString(label("dwell forces")).c_str()) ||
        !loadForces(fp, swap, &m_dwellF2, "dwell force square count", CmdString(label("dwell force squares")).c_str()))
        return false;
    int n = 0;
    if (!CsysUtility::fread(&n, 1, fp, swap, label("count of saved states"))) return false;
    if (n != (int)m_savestate.size()) {
        CsysUtility::logpfs("* #savestate found  %d !=  %d required\n", n, (int)m_savestate.size());
        return false;
    }
    for (tmdrc_savestate_& s : m_savestate)
        if (!CsysUtility::fread(&s.best, 1, fp, swap, m_name.c_str()) ||
            !CsysUtility::fread(&s.nreach, 1, fp, swap, m_name.c_str()))
            return false;
    return true;
}

// ============================================================ text form

bool CmdReactCoord::SaveToTxt(FILE* fp, bool restraint) const
{
    bool ok = std::fprintf(fp, "%s\n%d\n", GetType(0).c_str(), (int)m_groups.size()) >= 0;
    for (const CmdPSF_AtomGroup& g : m_groups)
        if (ok) ok = g.SaveToTxt(fp);
    if (!ok) return false;
    if (restraint) {
        const int flag = referenceFlag(*this);
        ok = std::fprintf(fp, "%s\n%d\n", real(m_kforce).c_str(), flag) >= 0;
        if (ok && flag != 0)
            ok = std::fprintf(fp, "%s %s\n%s %s %s %s %s %s\n", real(m_refval).c_str(), real(m_upper).c_str(),
                              real(m_P[0]).c_str(), real(m_P[1]).c_str(), real(m_P[2]).c_str(),
                              real(m_Q[0]).c_str(), real(m_Q[1]).c_str(), real(m_Q[2]).c_str()) >= 0;
        return ok;
    }
    return std::fprintf(fp, "%d\n%d\n%s %s %s\n%s %s %s\n%d %d\n%s\n%s\n%d %d %d\n%s\n%s %s %s %s\n%s\n%d\n",
                        m_bSteered ? 1 : 0, m_isteermode, real(m_steerforce).c_str(), real(m_kforce).c_str(),
                        real(m_velocity).c_str(), real(m_posstart).c_str(), real(m_posend).c_str(),
                        real(m_target).c_str(), m_reportfrq, m_reportfmt, m_reportfile.c_str(), m_name.c_str(),
                        m_dwellstride, m_dwellequil, m_dwellgather, m_pmffile.c_str(), real(m_savestart).c_str(),
                        real(m_saveend).c_str(), real(m_savestep).c_str(), real(m_savetol).c_str(),
                        m_savebase.c_str(), (int)m_savestate.size()) >= 0;
}

bool CmdReactCoord::LoadFromTxt(CmdTxtFile* file, bool restraint, int natoms)
{
    const RecordIn in{file, restraint ? "restraint" : "reaction coordinate"};
    CmdString kw;
    if (!lineText(in, &kw, "kind")) return false;
    if (!SetType(kw)) {
        CsysUtility::logpfs("** unknown kind %s of a %s record (line %ld of \"%s\")\n", kw.c_str(), in.record,
                            file->LineNumber(), file->Path());
        return false;
    }
    int ng = 0;
    if (!lineInts(in, 1, &ng, "group count")) return false;
    if (ng < 0) {
        CsysUtility::logpfs("** bad %s record: %d atom groups (line %ld of \"%s\")\n", in.record, ng,
                            file->LineNumber(), file->Path());
        return false;
    }
    m_groups.clear();
    for (int k = 0; k < ng; ++k) {  // a false count runs into the end of the file
        CmdPSF_AtomGroup g;
        if (!g.LoadFromTxt(file)) return false;
        for (int a : g.m_atoms)
            if (a < 0 || (natoms >= 0 && a >= natoms)) {
                CsysUtility::logpfs(
                    "** atom index %d out of range in a %s record (the group ending at line %ld "
                    "of \"%s\")\n",
                    a, in.record, file->LineNumber(), file->Path());
                return false;
            }
        m_groups.push_back(g);
    }
    const bool ok = restraint ? loadTxtRestraint(file) : loadTxtCoordinate(file);
    return ok && checkLoaded(restraint ? "restraint" : "reactcoord");
}

bool CmdReactCoord::loadTxtRestraint(CmdTxtFile* file)
{
    const RecordIn in{file, "restraint"};
    int flag = 0;
    if (!lineReals(in, 1, &m_kforce, "force constant") || !lineInts(in, 1, &flag, "reference flag")) return false;
    m_bRefSet = flag == 1;
    if (flag != 1 && flag != 2) return true;
    double v[6];
    if (!lineReals(in, 2, v, "reference")) return false;
    m_refval = v[0];
    m_upper = v[1];
    if (!lineReals(in, 6, v, "geometry")) return false;
    for (int k = 0; k < 3; ++k) {
        m_P[k] = v[k];
        m_Q[k] = v[3 + k];
    }
    if (m_itype == RC_POS && m_bRefSet) m_bRefPos = true;
    return true;
}

bool CmdReactCoord::loadTxtCoordinate(CmdTxtFile* file)
{
    const RecordIn in{file, "reaction coordinate"};
    int steered = 0, two[2], dwell[3], nsave = 0;
    double steer[6], save[4];
    if (!lineInts(in, 1, &steered, "steered flag") || !lineInts(in, 1, &m_isteermode, "steering mode") ||
        !lineReals(in, 3, steer, "steering force") || !lineReals(in, 3, steer + 3, "steering range") ||
        !lineInts(in, 2, two, "report") || !lineText(in, &m_reportfile, "report file") ||
        !lineText(in, &m_name, "name") || !lineInts(in, 3, dwell, "dwelling") ||
        !lineText(in, &m_pmffile, "PMF file") || !lineReals(in, 4, save, "save points") ||
        !lineText(in, &m_savebase, "save base name") || !lineInts(in, 1, &nsave, "save point count"))
        return false;
    m_bSteered = steered == 1;
    m_steerforce = steer[0];
    m_kforce = steer[1];
    m_velocity = steer[2];
    m_posstart = steer[3];
    m_posend = steer[4];
    m_target = steer[5];
    m_reportfrq = two[0];
    m_reportfmt = two[1];
    m_dwellstride = dwell[0];
    m_dwellequil = dwell[1];
    m_dwellgather = dwell[2];
    m_savestart = save[0];
    m_saveend = save[1];
    m_savestep = save[2];
    m_savetol = save[3];
    if (nsave < 0) {
        CsysUtility::logpfs("** bad reaction coordinate record: %d save points (line %ld of \"%s\")\n", nsave,
                            file->LineNumber(), file->Path());
        return false;
    }
    m_savestate.clear();
    return nsave == 0 || InitSaveState(nsave, save[0], save[1], save[2], save[3], m_savebase);
}
