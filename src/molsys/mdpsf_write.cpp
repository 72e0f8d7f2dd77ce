// CmdPSF_Writer: the structure file writers, the own MSF topology text and CHARMM
// PSF in its extended layout, and the text sink every writer of the molecular
// system shares.
//
// MSF holds everything the system carries and reads back into the same
// system: atom lines, terms (atom indices first, informative force-field
// values after them), SHAKE pairs with the settings they are solved with,
// groups, thermostat groups, restraints and reaction coordinates, the cell
// and the reference sets.  Every real that is read back (the atoms' reals,
// the cell, SHAKE lengths and settings, reference positions, thermostat
// state) is written with as many digits as it takes to come back bit for
// bit, so that a system saved and loaded again gives the same energies.
// The header names the format's version (mdpsf_msfformat.h) and the last
// line counts the sections, so that the reader knows a file cut short.
//
// PSF holds atoms and terms only, in the layout other programs read: every
// number list ends its last line and is followed by one empty line.  The type
// column holds the MASS number of each atom's type; when some atom's type has
// none (no force field, a type known by name only) or one the topology file
// did not give (MASS -1, numbered on reading), the whole file is written in
// the X-PLOR form, with type names in that column.
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/mdstring.h"
#include "base/mdsysutility.h"
#include "base/mpiutility.h"
#include "forcefield/dazuro.h"
#include "molsys/mdpsf.h"
#include "molsys/mdpsf_files.h"
#include "molsys/mdpsf_links.h"
#include "molsys/mdpsf_msfformat.h"
#include "molsys/mdpsf_writeutil.h"

CmdPSF_Writer::CmdPSF_Writer(const CmdPSF& psf) : m_psf(psf) {}

CmdPSF_Writer::~CmdPSF_Writer() {}

namespace psfwrite {

const char* const kGeneratedBy = "TAVIR";

TextSink::TextSink() : m_fp(nullptr), m_ok(true) {}

TextSink::~TextSink() {}

bool TextSink::Open(const CmdString& path)
{
    m_path = path.c_str();
    m_fp = m_out.Open(path.c_str(), CsysUtility::m_mainargv.backup) ? m_out.fp() : nullptr;
    if (!m_fp) {
        CsysUtility::logpfs("* failed on open file \"%s\" for writing\n", path.c_str());
        m_ok = false;
        return false;
    }
    m_ok = true;
    return true;
}

bool TextSink::printf(const char* fmt, ...)
{
    if (!m_ok || !m_fp) return m_ok = false;
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vfprintf(m_fp, fmt, ap);
    va_end(ap);
    if (n < 0) m_ok = false;
    return m_ok;
}

bool TextSink::line(const CmdString& text)
{
    if (!m_ok || !m_fp) return m_ok = false;
    if (std::fputs(text.c_str(), m_fp) == EOF || std::fputc('\n', m_fp) == EOF) m_ok = false;
    return m_ok;
}

bool TextSink::endl()
{
    if (!m_ok || !m_fp) return m_ok = false;
    if (std::fputc('\n', m_fp) == EOF) m_ok = false;
    return m_ok;
}

bool TextSink::Close()
{
    if (!m_fp) return false;
    if (!m_ok) m_out.fail();
    m_ok = m_out.Commit();
    m_fp = nullptr;
    if (!m_ok)
        CsysUtility::errorp("** failed on writing file \"%s\"%s\n", m_path.c_str(),
                            CsysUtility::ErrorCause(m_out.error()).c_str());
    return m_ok;
}

std::string exactReal(double v)
{
    char buf[40];
    for (int prec = 10; prec <= 17; ++prec) {
        std::snprintf(buf, sizeof buf, "%.*g", prec, v);
        if (!std::isfinite(v) || std::strtod(buf, nullptr) == v) break;
    }
    return buf;
}

CmdString titleDate() { return CsysUtility::GetDateTimeString(true, 0.0); }

}  // namespace psfwrite

using psfwrite::TextSink;
using psfwrite::exactReal;

namespace {

// Entries of a force-field list named by a term's index; null when there is
// no force field or the index is outside its list.
template <class T>
const T* ffEntry(const std::vector<T>& list, int i)
{
    return (i >= 0 && i < (int)list.size()) ? &list[(size_t)i] : nullptr;
}

// A group in its text form (count line, indices ten to a line).
bool saveGroup(TextSink& out, const CmdPSF_AtomGroup& g)
{
    if (out.ok() && !g.SaveToTxt(out.file())) out.fail();
    return out.ok();
}

// The three "%s" of the "Created date" title line.
void createdLine(TextSink& out, const char* lead)
{
    out.printf("%sCreated date: %s by user: %s on %s\n", lead, psfwrite::titleDate().c_str(),
               CsysUtility::GetUsername().c_str(), CsysUtility::GetHostName().c_str());
}

// A number list: items of width fields each, perline items to a line; the
// last line is ended when partly filled and one empty line follows.
void writeIndexList(TextSink& out, const std::vector<int>& numbers, int width, int perline)
{
    const size_t n = numbers.size() / (size_t)width;
    for (size_t k = 0; k < n && out.ok(); ++k) {
        for (int f = 0; f < width; ++f) out.printf("%10d", numbers[k * (size_t)width + (size_t)f]);
        if ((k + 1) % (size_t)perline == 0) out.endl();
    }
    if (n % (size_t)perline != 0) out.endl();
    out.endl();
}

// The MASS number of every atom's type, or false when some atom has none or
// a number of our own (MASS -1): such numbers are not in the topology file,
// and other programs reading the PSF with that file would find other types
// or none under them.
bool massNumbers(const CmdPSF& psf, const CdaZuro* ff, std::vector<int>* ids)
{
    ids->clear();
    if (!ff) return false;
    for (const CmdPSF_Atom& a : psf.m_atoms) {
        const CdaZuro_AtomType* t = ffEntry(ff->m_atomtypes, a.m_itype);
        if (!t || !t->HasCharmmID() || t->m_autoid) return false;
        ids->push_back(t->m_charmmid);
    }
    return true;
}

// A real in the 14 columns of a Fortran G14.6 edit, as CHARMM writes the
// charge and mass columns of its PSF files: from 0.1 up to 1e6 a fixed-point
// number of six significant digits in the first 10 columns and four blanks
// after it ("   14.0070    ", " -0.300000    "), zero as "   0.00000    ",
// anything else as " 0.500000E-01".  Readers that cut these columns by
// position rely on the trailing blanks.
std::string fortranG14(double v)
{
    const int d = 6;
    const double a = std::fabs(v);
    char buf[64];
    if (a == 0.0) {
        std::snprintf(buf, sizeof buf, "%10.*f    ", d - 1, 0.0);
        return buf;
    }
    if (std::isfinite(a) && a >= 0.1 - 0.5e-7 && a < 1e6 - 0.5) {
        // k digits before the point, chosen so that rounding to d
        // significant digits stays below 10^k
        int k = 0;
        double lim = 1.0 - 0.5e-6;
        while (k < d && a >= lim) {
            ++k;
            lim *= 10.0;
        }
        std::snprintf(buf, sizeof buf, "%#10.*f    ", d - k, v);  // the point stays: "999999."
        return buf;
    }
    if (!std::isfinite(a)) {
        std::snprintf(buf, sizeof buf, "%14g", v);
        return buf;
    }
    // 0.dddddd times a power of ten
    int e = (int)std::floor(std::log10(a)) + 1;
    double m = std::round(a / std::pow(10.0, e) * 1e6);
    if (m >= 1e6) {
        m = std::round(m / 10.0);
        ++e;
    } else if (m < 1e5) {
        m = std::round(a / std::pow(10.0, e - 1) * 1e6);
        --e;
    }
    char mant[32];
    std::snprintf(mant, sizeof mant, "%s0.%06ldE%c%02d", v < 0 ? "-" : "", (long)m, e < 0 ? '-' : '+',
                  e < 0 ? -e : e);
    std::snprintf(buf, sizeof buf, "%14s", mant);
    return buf;
}

// Extended X-PLOR atom line: the type name in place of the MASS number, the
// reals in CHARMM's own layout (2G14.6, I8, 2G14.6).
CmdString xplorAtomLine(const CmdPSF_Atom& a, int serial)
{
    CmdString s;
    s.format("%10d %-8s %-8s %-8s %-8s %-6s %s%s%8d%s%s", serial, a.m_segname.c_str(), a.GetResidText().c_str(),
             a.m_resname.c_str(), a.m_name.c_str(), a.m_typename.c_str(), fortranG14(a.m_charge).c_str(),
             fortranG14(a.m_mass).c_str(), a.m_imove, fortranG14(a.m_ech).c_str(), fortranG14(a.m_eha).c_str());
    return s;
}

// The patches applied to residues that hold them still (the record of
// CmdPSF::m_patches), so that a build after the file is read back takes
// their internal coordinates: "[PATCHES] n", then per patch its name and
// each residue's segment, residue ID and residue name.  Nothing for a
// system without such patches: its file reads as before.
void writePatchRecords(TextSink& out, const CmdPSF& psf, msfformat::tmsfcounts_* counts)
{
    std::vector<const tpatch_record_*> live;
    for (const tpatch_record_& r : psf.m_patches)
        if (psflinks::RecordHolds(psf, r)) live.push_back(&r);
    if (live.empty()) return;
    out.printf("[PATCHES] %10ld\n", (long)live.size());
    counts->Add(msfformat::MSF_PATCHES, (long)live.size());
    for (const tpatch_record_* r : live) {
        out.printf("%s", psflinks::RecordText(*r).c_str());
        if (!out.endl()) break;
    }
    out.endl();
}

}  // namespace

// ---------------------------------------------------------------- MSF

bool CmdPSF_Writer::WriteTavirMSF(const CmdString& path, const CdaZuro* ff, const tshake_settings_* shake) const
{
    if (!CsysUtility::isFullFunction()) return true;
    if (m_psf.m_atoms.empty()) {
        CsysUtility::logpfs("system is not initiated yet, please check your setup\n");
        return false;
    }
    TextSink out;
    if (!out.Open(path)) return false;

    // the format's version on two header lines: a file cut short, even one
    // whose first line was edited, is known as one that lacks its [END]
    out.printf("# TaViR MSF %d\n# Generated by %s, MSF %d\n", msfformat::kVersion, psfwrite::kGeneratedBy,
               msfformat::kVersion);
    createdLine(out, "# ");
    out.endl();
    // what the file holds, counted as each section's head is written, for
    // the [END] line
    msfformat::tmsfcounts_ counts;

    if (m_psf.m_box.IsValid()) {
        counts.Add(msfformat::MSF_BOX, 0);
        const CmdString type = m_psf.m_box.GetBoxType();
        out.printf("[BOX] %s", type.c_str());
        for (int k = 0; k < 6; ++k) out.printf(" %s", exactReal(m_psf.m_box.m_xcell[k]).c_str());
        out.endl();
    }

    out.printf("[ATOMS] %10ld\n", (long)m_psf.m_atoms.size());
    counts.Add(msfformat::MSF_ATOMS, (long)m_psf.m_atoms.size());
    for (size_t k = 0; k < m_psf.m_atoms.size() && out.ok(); ++k) out.line(m_psf.m_atoms[k].FormatTavirMSFFmt((int)k));
    out.endl();

    // terms: atom indices, then the values of their force-field entries
    out.printf("[BONDS] %10ld\n", (long)m_psf.m_bonds.size());
    counts.Add(msfformat::MSF_BONDS, (long)m_psf.m_bonds.size());
    for (const CmdPSF_Bond& b : m_psf.m_bonds) {
        if (!out.printf("%10d %10d ", b.m_i, b.m_j)) break;
        const CdaZuro_Bond* e = ff ? ffEntry(ff->m_bonds, b.m_itype) : nullptr;
        if (e) out.printf("%.6f %.6f", e->m_k, e->m_b0);
        out.endl();
    }
    out.endl();

    out.printf("[ANGLES] %10ld\n", (long)m_psf.m_angls.size());
    counts.Add(msfformat::MSF_ANGLES, (long)m_psf.m_angls.size());
    for (const CmdPSF_Angl& t : m_psf.m_angls) {
        if (!out.printf("%10d%10d%10d ", t.m_i, t.m_j, t.m_k)) break;
        const CdaZuro_Angl* e = ff ? ffEntry(ff->m_angls, t.m_itype) : nullptr;
        if (e) {
            out.printf(" %.6f %.6f ", e->m_k, e->m_theta0);
            if (e->m_kub > 0) out.printf("%.6f %.6f", e->m_kub, e->m_s0);
        }
        out.endl();
    }
    out.endl();

    out.printf("[DIHEDRALS] %10ld\n", (long)m_psf.m_dihes.size());
    counts.Add(msfformat::MSF_DIHEDRALS, (long)m_psf.m_dihes.size());
    for (const CmdPSF_Dihe& t : m_psf.m_dihes) {
        if (!out.printf("%10d%10d%10d%10d ", t.m_i, t.m_j, t.m_k, t.m_l)) break;
        for (int it : t.m_itypes) {
            const CdaZuro_Dihe* e = ff ? ffEntry(ff->m_dihes, it) : nullptr;
            if (e) out.printf(" %.6f %g %.6f ", e->m_k, e->m_n, e->m_delta);
        }
        out.endl();
    }
    out.endl();

    out.printf("[IMPROPERS] %10ld\n", (long)m_psf.m_imprs.size());
    counts.Add(msfformat::MSF_IMPROPERS, (long)m_psf.m_imprs.size());
    for (const CmdPSF_Impr& t : m_psf.m_imprs) {
        if (!out.printf("%10d%10d%10d%10d ", t.m_i, t.m_j, t.m_k, t.m_l)) break;
        for (int it : t.m_itypes) {
            const CdaZuro_Impr* e = ff ? ffEntry(ff->m_imprs, it) : nullptr;
            if (e) out.printf(" %.6f %d %.6f ", e->m_k, e->m_n, e->m_psi0);
        }
        out.endl();
    }
    out.endl();

    out.printf("[CMAPS] %10ld\n", (long)m_psf.m_cmaps.size());
    counts.Add(msfformat::MSF_CMAPS, (long)m_psf.m_cmaps.size());
    for (const CmdPSF_Cmap& t : m_psf.m_cmaps) {
        for (int a = 0; a < 8; ++a) out.printf("%10d", t.m_atoms[a]);
        if (ff && ffEntry(ff->m_cmaps, t.m_itype)) out.printf(" %d", t.m_itype);
        if (!out.endl()) break;
    }
    out.endl();

    out.printf("[HDONORS] %10ld\n\n[HACCEPTORS] %10ld\n\n", 0L, 0L);
    counts.Add(msfformat::MSF_HDONORS, 0);
    counts.Add(msfformat::MSF_HACCEPTORS, 0);
    writePatchRecords(out, m_psf, &counts);

    // SHAKE's settings on the line before its pairs (readers that do not
    // know the line skip it)
    if (shake) {
        out.printf("[SHAKE] %s tol=%s maxite=%d scale=%s\n", shake->on ? "on" : "off", exactReal(shake->tol).c_str(),
                   shake->maxite, exactReal(shake->scale).c_str());
        counts.Add(msfformat::MSF_SHAKE, 0);
    }
    out.printf("[SHAKEPAIRS] %10ld\n", (long)m_psf.m_shakepairs.size());
    counts.Add(msfformat::MSF_SHAKEPAIRS, (long)m_psf.m_shakepairs.size());
    for (const tshake_pair_& p : m_psf.m_shakepairs)
        if (!out.printf("%d %d %s\n", p.i, p.j, exactReal(p.length).c_str())) break;
    out.endl();

    // groups in the group text form (a count line, indices ten to a line)
    for (const CmdPSF_AtomGroup& g : m_psf.m_clusters) {
        out.printf("[CLUSTER]\nname: %s\n", g.GetName().c_str());
        counts.Add(msfformat::MSF_CLUSTER, 0);
        if (!saveGroup(out, g)) break;
        out.endl();
    }
    out.endl();

    out.printf("[CEGROUP]\n");
    counts.Add(msfformat::MSF_CEGROUP, 0);
    saveGroup(out, m_psf.m_cegroup);
    out.endl();

    for (const CmdPSF_AtomGroup& g : m_psf.m_imggroups) {
        out.printf("[IMGROUP]\n");
        counts.Add(msfformat::MSF_IMGROUP, 0);
        if (!saveGroup(out, g)) break;
    }
    out.endl();

    // thermostat groups: mass of the virtual particle, reference
    // temperature, state 2; then states 0 and 3, the constant 1 that older
    // readers expect there, and state 1
    for (const CmdCouplingNose& n : m_psf.m_nosegroups) {
        out.printf("[NOSEGROUP]\n%s %s %s\n%s %s 1 %s\n", exactReal(n.m_qmass).c_str(),
                   exactReal(n.m_tref).c_str(), exactReal(n.m_state[2]).c_str(),
                   exactReal(n.m_state[0]).c_str(), exactReal(n.m_state[3]).c_str(),
                   exactReal(n.m_state[1]).c_str());
        counts.Add(msfformat::MSF_NOSEGROUP, 0);
        if (!saveGroup(out, n.m_group)) break;
    }
    out.endl();

    // restraints and reaction coordinates in their text form; each list
    // closes with an empty line
    for (const CmdReactCoord& rc : m_psf.m_restraints) {
        out.printf("[RESTRAINT]\n");
        counts.Add(msfformat::MSF_RESTRAINT, 0);
        if (!out.ok() || !rc.SaveToTxt(out.file(), true)) {
            out.fail();
            break;
        }
    }
    out.endl();
    for (const CmdReactCoord& rc : m_psf.m_reactcoords) {
        out.printf("[REACTCOORD]\n");
        counts.Add(msfformat::MSF_REACTCOORD, 0);
        if (!out.ok() || !rc.SaveToTxt(out.file(), false)) {
            out.fail();
            break;
        }
    }
    out.endl();

    if (m_psf.m_bRef1) {
        out.printf("[REF1] %ld\n", (long)m_psf.m_atoms.size());
        counts.Add(msfformat::MSF_REF1, (long)m_psf.m_atoms.size());
        for (const CmdPSF_Atom& a : m_psf.m_atoms)
            if (!out.printf("%s %s %s\n", exactReal(a.m_ref1.x).c_str(), exactReal(a.m_ref1.y).c_str(),
                            exactReal(a.m_ref1.z).c_str()))
                break;
    }
    out.endl();
    if (m_psf.m_bRef2) {
        out.printf("[REF2] %ld\n", (long)m_psf.m_atoms.size());
        counts.Add(msfformat::MSF_REF2, (long)m_psf.m_atoms.size());
        for (const CmdPSF_Atom& a : m_psf.m_atoms)
            if (!out.printf("%s %s %s\n", exactReal(a.m_ref2.x).c_str(), exactReal(a.m_ref2.y).c_str(),
                            exactReal(a.m_ref2.z).c_str()))
                break;
    }
    // the last line: what the file holds, so that a file cut anywhere, or
    // with a section taken out, is known as such
    out.printf("\n%s\n", msfformat::EndLine(counts).c_str());
    return out.Close();
}

// ---------------------------------------------------------------- PSF

bool CmdPSF_Writer::WriteCharmmPSF(const CmdString& path, const CdaZuro* ff) const
{
    if (!CsysUtility::isFullFunction()) return true;
    if (m_psf.m_atoms.empty()) {
        CsysUtility::logpfs("system is not initiated yet, please check your setup\n");
        return false;
    }
    std::vector<int> ids;
    const bool numeric = massNumbers(m_psf, ff, &ids);
    if (!numeric) {
        for (const CmdPSF_Atom& a : m_psf.m_atoms) {
            if (a.m_typename.IsEmpty() || a.m_typename.len() > 6) {
                CsysUtility::logpfs("** atom %d (%s) has no force-field type for a PSF file: %s\n",
                                    a.m_index + 1, a.GetDesc(false).c_str(),
                                    a.m_typename.IsEmpty() ? "type the system first"
                                                           : "type name longer than 6 characters");
                return false;
            }
        }
    }
    TextSink out;
    if (!out.Open(path)) return false;

    out.printf("PSF EXT CMAP CHEQ%s\n\n", numeric ? "" : " XPLOR");
    out.printf("%10d !NTITLE\n", 4);
    out.printf("* Generated by %s\n", psfwrite::kGeneratedBy);
    out.printf("* PBC box: %s %g %g %g\n", m_psf.m_box.GetBoxType().c_str(), m_psf.m_box.m_xcell[0],
               m_psf.m_box.m_xcell[1], m_psf.m_box.m_xcell[2]);
    createdLine(out, "* ");
    out.printf("*\n\n");

    out.printf("%10ld !NATOM\n", (long)m_psf.m_atoms.size());
    for (size_t k = 0; k < m_psf.m_atoms.size() && out.ok(); ++k) {
        const CmdPSF_Atom& a = m_psf.m_atoms[k];
        out.line(numeric ? a.FormatChmPsfL((int)k + 1, ids[k]) : xplorAtomLine(a, (int)k + 1));
    }
    out.endl();

    std::vector<int> nums;
    nums.reserve(8 * m_psf.m_dihes.size() + 8);
    out.printf("%10ld !NBOND: bonds\n", (long)m_psf.m_bonds.size());
    for (const CmdPSF_Bond& b : m_psf.m_bonds) nums.insert(nums.end(), {b.m_i + 1, b.m_j + 1});
    writeIndexList(out, nums, 2, 4);

    nums.clear();
    out.printf("%10ld !NTHETA: angles\n", (long)m_psf.m_angls.size());
    for (const CmdPSF_Angl& t : m_psf.m_angls) nums.insert(nums.end(), {t.m_i + 1, t.m_j + 1, t.m_k + 1});
    writeIndexList(out, nums, 3, 3);

    nums.clear();
    out.printf("%10ld !NPHI: dihedrals\n", (long)m_psf.m_dihes.size());
    for (const CmdPSF_Dihe& t : m_psf.m_dihes) nums.insert(nums.end(), {t.m_i + 1, t.m_j + 1, t.m_k + 1, t.m_l + 1});
    writeIndexList(out, nums, 4, 2);

    nums.clear();
    out.printf("%10ld !NIMPHI: impropers\n", (long)m_psf.m_imprs.size());
    for (const CmdPSF_Impr& t : m_psf.m_imprs) nums.insert(nums.end(), {t.m_i + 1, t.m_j + 1, t.m_k + 1, t.m_l + 1});
    writeIndexList(out, nums, 4, 2);

    out.printf("%10ld !NDON: donors\n\n", 0L);
    out.printf("%10ld !NACC: acceptors\n\n", 0L);
    out.printf("%10ld !NNB\n\n", 0L);
    nums.assign(m_psf.m_atoms.size(), 0);
    writeIndexList(out, nums, 1, 8);

    // groups: the image groups as (first atom offset, type 2, not moving)
    nums.clear();
    out.printf("%10ld%10ld !NGRP NST2\n", (long)m_psf.m_imggroups.size(), 0L);
    int offset = 0;
    for (const CmdPSF_AtomGroup& g : m_psf.m_imggroups) {
        nums.insert(nums.end(), {offset, 2, 0});
        offset += g.GetAtomCount();
    }
    writeIndexList(out, nums, 3, 3);

    out.printf("%10ld !MOLNT\n\n", 0L);
    out.printf("%10ld%10ld !NUMLP NUMLPH\n\n", 0L, 0L);

    out.printf("%10ld !NCRTERM: cross-terms\n", (long)m_psf.m_cmaps.size());
    for (const CmdPSF_Cmap& t : m_psf.m_cmaps) {
        for (int a = 0; a < 8; ++a) out.printf("%10d", t.m_atoms[a] + 1);
        if (!out.endl()) break;
    }
    out.endl();
    return out.Close();
}

int CmdPSF_Writer::printpsf(FILE* fp) const
{
    if (!CmpiUtility::IsOutputEnable() || !fp) return 0;
    std::fprintf(fp, "#\nTavir PSF\n#[ATOMS]: %u\n", (unsigned)m_psf.m_atoms.size());
    for (size_t k = 0; k < m_psf.m_atoms.size(); ++k)
        std::fprintf(fp, "%s\n", m_psf.m_atoms[k].FormatTavirMSFFmt((int)k).c_str());
    return (int)m_psf.m_atoms.size();
}
