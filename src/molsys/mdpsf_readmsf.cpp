// CmdPSF_Reader::LoadTavirMSF: the reader of the program's own topology text file.
//
// The file is a sequence of sections, each starting at a head line such as
// "[ATOMS]  n" (recognised after leading blanks, case ignored, the head a
// word of its own).  Counted sections hold exactly n lines; block sections
// hold atom-group text blocks, thermostat values or the text form of a
// restraint or reaction coordinate; lines outside sections (the "#" header,
// empty lines) are skipped.  Term lines carry atom indices (from 0) followed
// by force-field values that are not read: the force field is attached later
// from the atoms' type names.
//
// A section holds exactly what its head announces: a count that is not a
// whole number from 0 up (or, for the reference sets, not the atom count),
// a section that ends before its count, and a line after its last entry
// that is neither empty, a comment, the next head nor the end of the file
// fail the load, naming the section, the count and the line.  Every number
// that is read must be a whole number word, and every atom index (also
// those of restraints and reaction coordinates) must name an atom of the
// atom section read before it; anything else fails the load with the
// section's message, so that no later part of the program meets an index
// outside the atom list.  A file the program wrote holds every section its
// writer always writes, from [ATOMS] to [CEGROUP]: one of them missing
// (a file cut at a section boundary) fails the load, naming the section.
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "base/mdstring.h"
#include "base/mdsysutility.h"
#include "base/mdtxtfile.h"
#include "molsys/mdcouplingnose.h"
#include "molsys/mdpsf.h"
#include "molsys/mdpsf_files.h"
#include "molsys/mdpsf_links.h"

namespace {

enum tmsfkind_ {
    MSF_BOX,
    MSF_ATOMS,
    MSF_BONDS,
    MSF_ANGLES,
    MSF_DIHEDRALS,
    MSF_IMPROPERS,
    MSF_CMAPS,
    MSF_HDONORS,
    MSF_HACCEPTORS,
    MSF_PATCHES,
    MSF_SHAKE,
    MSF_SHAKEPAIRS,
    MSF_CLUSTER,
    MSF_CEGROUP,
    MSF_IMGROUP,
    MSF_NOSEGROUP,
    MSF_RESTRAINT,
    MSF_REACTCOORD,
    MSF_REF1,
    MSF_REF2
};
const int NMSFKINDS = MSF_REF2 + 1;

// Heads in the order they are tested; the first that begins the line wins.
// A head is a word of its own (a blank or the line end after it) unless it
// is a prefix ("[RESTRAINT" also takes "[RESTRAINTS]").  `what` names the
// entries of a counted section in the messages (null: not counted);
// `nwords` is the words each of its lines needs.
struct tmsfsection_ {
    const char* head;
    tmsfkind_ kind;
    const char* what;
    int nwords;
    bool prefix;
};
const tmsfsection_ SECTIONS[] = {
    {"[BOX]", MSF_BOX, nullptr, 0, false},
    {"[ATOMS]", MSF_ATOMS, "atoms", 0, false},
    {"[BONDS]", MSF_BONDS, "bonds", 2, false},
    {"[ANGLES]", MSF_ANGLES, "angles", 3, false},
    {"[DIHEDRALS]", MSF_DIHEDRALS, "dihedrals", 4, false},
    {"[IMPROPERS]", MSF_IMPROPERS, "impropers", 4, false},
    {"[CMAPS]", MSF_CMAPS, "cross terms", 8, false},
    {"[HDONORS]", MSF_HDONORS, "donors", 1, false},
    {"[HACCEPTORS]", MSF_HACCEPTORS, "acceptors", 1, false},
    {"[PATCHES]", MSF_PATCHES, "patch records", 4, false},
    {"[SHAKE]", MSF_SHAKE, nullptr, 0, false},
    {"[SHAKEPAIRS]", MSF_SHAKEPAIRS, "SHAKE pairs", 3, false},
    {"[CLUSTER]", MSF_CLUSTER, nullptr, 0, false},
    {"[CEGROUP]", MSF_CEGROUP, nullptr, 0, false},
    {"[IMGROUP]", MSF_IMGROUP, nullptr, 0, false},
    {"[NOSEGROUP]", MSF_NOSEGROUP, nullptr, 0, false},
    {"[RESTRAINT", MSF_RESTRAINT, nullptr, 0, true},
    {"[REACTCOORD]", MSF_REACTCOORD, nullptr, 0, false},
    {"[REF1]", MSF_REF1, "REF1 positions", 3, false},
    {"[REF2]", MSF_REF2, "REF2 positions", 3, false},
};

// The section a line heads (leading blanks allowed); null for any other line.
const tmsfsection_* sectionOf(const CmdString& text)
{
    CmdString line(text);
    line.trimleft();
    if (line.isEmpty()) return nullptr;
    for (const tmsfsection_& s : SECTIONS) {
        if (!line.isHeadNoCase(s.head)) continue;
        const char after = line.c_str()[std::strlen(s.head)];
        if (s.prefix || after == 0 || after == ' ' || after == '\t') return &s;
    }
    return nullptr;
}

// The sections the program writes into every MSF file, whatever the system
// holds; a file it wrote (its first line "# TaViR MSF") without one of them
// was cut short or had a section taken out.  Hand-written files hold the
// sections they need.
const tmsfkind_ WRITTEN_ALWAYS[] = {MSF_ATOMS,  MSF_BONDS,    MSF_ANGLES,     MSF_DIHEDRALS,  MSF_IMPROPERS,
                                    MSF_CMAPS,  MSF_HDONORS,  MSF_HACCEPTORS, MSF_SHAKEPAIRS, MSF_CEGROUP};
const char WRITER_MARK[] = "# TaViR MSF";

// The name of a section in the messages: its head with the closing bracket.
CmdString sectionName(const tmsfsection_& s) { return s.prefix ? CmdString(s.head) + "]" : CmdString(s.head); }

// A whole word as an int / a finite real.
bool wordInt(const CmdString& w, int* v)
{
    const char* p = w.c_str();
    char* end = nullptr;
    errno = 0;
    const long r = std::strtol(p, &end, 10);
    if (end == p || *end != 0 || errno == ERANGE || r < INT_MIN || r > INT_MAX) return false;
    *v = (int)r;
    return true;
}

bool wordReal(const CmdString& w, double* v)
{
    const char* p = w.c_str();
    char* end = nullptr;
    const double r = std::strtod(p, &end);
    if (end == p || *end != 0 || !std::isfinite(r)) return false;
    *v = r;
    return true;
}

// the first n words as atom indices of a system of natom atoms
bool wordIndices(const std::vector<CmdString>& w, int n, int natom, int* out)
{
    for (int k = 0; k < n; ++k)
        if (!wordInt(w[(size_t)k], &out[k]) || out[k] < 0 || out[k] >= natom) return false;
    return true;
}

// the first n words as reals
bool wordReals(const std::vector<CmdString>& w, int n, double* out)
{
    if ((int)w.size() < n) return false;
    for (int k = 0; k < n; ++k)
        if (!wordReal(w[(size_t)k], &out[k])) return false;
    return true;
}

// SHAKE's settings from the words of its head line: "[SHAKE] on|off tol=t
// maxite=m scale=s", the three keys in any order, each once, every value
// in its range.
bool shakeSettings(const std::vector<CmdString>& w, tshake_settings_* s)
{
    if (w.size() != 5) return false;
    if (w[1].isSameNoCase("on"))
        s->on = true;
    else if (w[1].isSameNoCase("off"))
        s->on = false;
    else
        return false;
    bool tol = false, maxite = false, scale = false;
    for (size_t k = 2; k < 5; ++k) {
        const int eq = w[k].find('=');
        if (eq < 1) return false;
        const CmdString key = w[k].left((unsigned long)eq);
        const CmdString value = w[k].mid((unsigned long)eq + 1, (unsigned long)w[k].len());
        if (key.isSameNoCase("tol") && !tol)
            tol = wordReal(value, &s->tol);
        else if (key.isSameNoCase("maxite") && !maxite)
            maxite = wordInt(value, &s->maxite);
        else if (key.isSameNoCase("scale") && !scale)
            scale = wordReal(value, &s->scale);
        else
            return false;
    }
    return tol && maxite && scale && s->Fits();
}

// The lines of one MSF file as the reader walks them, with the messages
// that name the file and the line.
class MsfLines
{
public:
    MsfLines(CmdTxtFile* file, const char* path) : m_file(file), m_path(path) {}

    CmdString line;  // the line in hand
    std::vector<CmdString> words;

    bool Next() { return m_file->GetNextLine(&line) && !m_file->eof(); }
    long Number() const { return m_file->LineNumber(); }

    // The count of a counted section's head; false, with the message, when
    // it is missing or not a whole number from 0 up.
    bool Count(const tmsfsection_& s, int* n) const
    {
        if (words.size() == 2 && wordInt(words[1], n) && *n >= 0) return true;
        // what follows the head
        CmdString rest(line);
        rest.trim();
        rest = rest.mid((unsigned long)std::strlen(s.head), (unsigned long)rest.len());
        rest.trim();
        if (rest.isEmpty())
            CsysUtility::logpfs("** MSF file \"%s\" has no count of %s at line %ld: %s is followed by a count from 0 "
                                "to 2147483647\n",
                                m_path, s.what, Number(), sectionName(s).c_str());
        else
            CsysUtility::logpfs("** MSF file \"%s\" has a bad count of %s at line %ld: \"%s\" is not a count from 0 "
                                "to 2147483647\n",
                                m_path, s.what, Number(), rest.c_str());
        return false;
    }

    // The next entry of a counted section that expects n of which k were
    // read; false, with the message, where the section ends first (the end
    // of the file, an empty line or the next head).
    bool Entry(const tmsfsection_& s, int n, int k, long headline)
    {
        if (Next() && !line.isEmptyOrBlanks() && !sectionOf(line)) return true;
        CsysUtility::logpfs("** MSF file \"%s\" ends its %s at line %ld: expected %d %s (count in line %ld), found "
                            "%d\n",
                            m_path, s.what, Number(), n, s.what, headline, k);
        return false;
    }

    // After a section's last entry the next line is empty, a comment, the
    // next head or the end of the file; it stays in hand.  What an extra
    // line is: "more bonds than its count", "more atoms in a [CLUSTER]
    // group than its count" (both then name the count and its line), or
    // null for a block without a count.
    bool End(const char* more, int n, long countline)
    {
        const bool open = Next();
        if (!open || line.isEmptyOrBlanks() || sectionOf(line)) return true;
        CmdString t(line);
        t.trimleft();
        if (t.isHead("#")) return true;
        if (more)
            CsysUtility::logpfs("** MSF file \"%s\" holds %s than its count at line %ld: the count is %d (line %ld)\n",
                                m_path, more, Number(), n, countline);
        else
            CsysUtility::logpfs("** MSF file \"%s\" has a line past the end of a section at line %ld: \"%s\"\n", m_path,
                                Number(), line.c_str());
        return false;
    }

private:
    CmdTxtFile* m_file;
    const char* m_path;
};

// An atom-group text block; its indices must name atoms of the system, and
// the line after it ends the block.
bool readGroup(MsfLines* in, CmdTxtFile* file, CmdPSF_AtomGroup* g, int natom, const char* section)
{
    const long countline = in->Number() + 1;
    if (!g->LoadFromTxt(file)) return false;  // the group reader says why
    for (int k = 0; k < g->size(); ++k) {
        const int a = (*g)[(unsigned)k];
        if (a < 0 || a >= natom) {
            CsysUtility::logpfs("** atom index %d out of range in %s section\n", a, section);
            return false;
        }
    }
    const CmdString more = CmdString().format("more atoms in a %s group", section);
    return in->End(more.c_str(), g->size(), countline);
}

// The record of the patches applied (optional; files of earlier versions
// have none): "[PATCHES] n", then per line the patch's name and one or two
// residues, each its segment, residue ID and residue name, which the atom
// section read before must hold with that name.
bool readPatchRecords(MsfLines* in, const tmsfsection_& s, const char* path, CmdPSF* psf)
{
    int n = 0;
    if (!in->Count(s, &n)) return false;
    const long headline = in->Number();
    for (int k = 0; k < n; ++k) {
        if (!in->Entry(s, n, k, headline)) return false;
        const CmdString& line = in->line;
        std::vector<CmdString>& w = in->words;
        line.splitIntoArgs(&w);
        tpatch_record_ rec{};
        rec.two = w.size() == 7;
        bool ok = w.size() == 4 || rec.two;
        if (ok) rec.patch.Set(w[0].c_str());
        for (int r = 0; ok && r < (rec.two ? 2 : 1); ++r) {
            rec.res[r].seg.Set(w[(size_t)(1 + 3 * r)].c_str());
            rec.resname[r].Set(w[(size_t)(3 + 3 * r)].c_str());
            ok = CmdPSF_Atom::ParseResidText(w[(size_t)(2 + 3 * r)].c_str(), &rec.res[r].resid, &rec.res[r].icode);
        }
        if (!ok || !psflinks::RecordHolds(*psf, rec)) {
            CsysUtility::logpfs("** MSF file \"%s\" has a bad patch record at line %ld: \"%s\" (a patch and one or two "
                                "residues, each as segment, residue ID and residue name, that its atoms hold)\n",
                                path, in->Number(), line.c_str());
            return false;
        }
        psf->m_patches.push_back(rec);
    }
    const CmdString more = CmdString().format("more %s", s.what);
    return in->End(more.c_str(), n, headline);
}

}  // namespace

bool CmdPSF_Reader::LoadTavirMSF(const char* path, std::optional<tshake_settings_>* shake)
{
    if (!path) return false;
    CmdTxtFile file;
    if (!file.Open(path)) {
        CsysUtility::logpfs("* failed open Tavir MSF file \"%s\" for reading \n", path);
        return false;
    }
    m_psf.ClearAtomsAndTerms();
    m_psf.m_shakepairs.clear();
    if (shake) shake->reset();

    MsfLines in(&file, path);
    CmdString& line = in.line;
    std::vector<CmdString>& words = in.words;
    file.GetFirstLine(&line);
    const bool written = line.isHead(WRITER_MARK);
    bool seen[NMSFKINDS] = {};
    while (!file.eof()) {
        const tmsfsection_* sec = sectionOf(line);
        if (!sec) {  // empty line, "#" header or stray text
            file.GetNextLine(&line);
            continue;
        }
        seen[sec->kind] = true;
        line.splitIntoArgs(&words);
        const CmdString name = sectionName(*sec);
        const int natom = m_psf.GetAtomCount();
        const long headline = in.Number();

        switch (sec->kind) {
        case MSF_BOX: {
            double p[6];
            bool ok = words.size() == 8;
            for (int k = 0; k < 6 && ok; ++k) ok = wordReal(words[(size_t)k + 2], &p[k]);
            if (!ok || !m_psf.m_box.Init(words[1], p)) {
                CsysUtility::logpfs("** failed on [BOX] section\n");
                return false;
            }
            if (!in.End(nullptr, 0, 0)) return false;
            break;
        }

        case MSF_PATCHES:
            if (!readPatchRecords(&in, *sec, path, &m_psf)) return false;
            break;

        case MSF_SHAKE: {
            tshake_settings_ s;
            if (!shakeSettings(words, &s)) {
                CsysUtility::logpfs("** MSF file \"%s\" has bad SHAKE settings at line %ld: \"%s\" (on or off, then "
                                    "tol= from 1e-12 to 0.01, maxite= from 1, scale= above 0 and below 2)\n",
                                    path, headline, line.c_str());
                return false;
            }
            if (shake) *shake = s;
            if (!in.End(nullptr, 0, 0)) return false;
            break;
        }

        case MSF_ATOMS:
        case MSF_BONDS:
        case MSF_ANGLES:
        case MSF_DIHEDRALS:
        case MSF_IMPROPERS:
        case MSF_CMAPS:
        case MSF_HDONORS:
        case MSF_HACCEPTORS:
        case MSF_SHAKEPAIRS:
        case MSF_REF1:
        case MSF_REF2: {
            int n = 0;
            if (!in.Count(*sec, &n)) return false;
            const bool ref = sec->kind == MSF_REF1 || sec->kind == MSF_REF2;
            if (ref && n != natom) {
                // one position per atom of the atom section
                CsysUtility::logpfs("** MSF file \"%s\" has a bad count of %s at line %ld: %d, for %d atoms\n", path,
                                    sec->what, headline, n, natom);
                return false;
            }
            for (int k = 0; k < n; ++k) {
                if (!in.Entry(*sec, n, k, headline)) return false;
                bool ok;
                int a[8];
                if (sec->kind == MSF_ATOMS) {
                    CmdPSF_Atom atom;
                    ok = atom.SetByTavirMSFFmt(line);
                    if (ok && !(atom.m_mass >= 0.0)) {
                        // a massless site (0) moves with no force; below 0 a run would diverge
                        CsysUtility::logpfs(
                            "** MSF file \"%s\" gives atom %d (%s %s %s %s) mass %g at line %ld: a mass "
                            "is 0 (a massless site) or more, in amu\n",
                            path, k + 1, atom.m_segname.c_str(), atom.GetResidText().c_str(), atom.m_resname.c_str(),
                            atom.m_name.c_str(), atom.m_mass, in.Number());
                        return false;
                    }
                    if (ok) {
                        atom.m_index = m_psf.GetAtomCount();
                        m_psf.m_atoms.push_back(atom);
                    }
                } else {
                    line.splitIntoArgs(&words);
                    ok = (int)words.size() >= sec->nwords;
                    switch (sec->kind) {
                    case MSF_BONDS:
                        if ((ok = ok && wordIndices(words, 2, natom, a))) m_psf.m_bonds.push_back(CmdPSF_Bond(a));
                        break;
                    case MSF_ANGLES:
                        if ((ok = ok && wordIndices(words, 3, natom, a))) m_psf.m_angls.push_back(CmdPSF_Angl(a));
                        break;
                    case MSF_DIHEDRALS:
                        if ((ok = ok && wordIndices(words, 4, natom, a))) m_psf.m_dihes.push_back(CmdPSF_Dihe(a));
                        break;
                    case MSF_IMPROPERS:
                        if ((ok = ok && wordIndices(words, 4, natom, a))) m_psf.m_imprs.push_back(CmdPSF_Impr(a));
                        break;
                    case MSF_CMAPS:
                        if ((ok = ok && wordIndices(words, 8, natom, a))) m_psf.m_cmaps.push_back(CmdPSF_Cmap(a));
                        break;
                    case MSF_SHAKEPAIRS: {
                        tshake_pair_ p;
                        ok = ok && wordIndices(words, 2, natom, a) && wordReal(words[2], &p.length);
                        if (ok) {
                            p.i = a[0];
                            p.j = a[1];
                            m_psf.m_shakepairs.push_back(p);
                        }
                        break;
                    }
                    case MSF_REF1:
                    case MSF_REF2: {
                        double r[3];
                        if ((ok = wordReals(words, 3, r))) {
                            CmdPSF_Atom& at = m_psf.m_atoms[(size_t)k];
                            (sec->kind == MSF_REF1 ? at.m_ref1 : at.m_ref2) = CmdXYZCoord(r[0], r[1], r[2]);
                        }
                        break;
                    }
                    default:  // donors and acceptors: counted, not kept
                        break;
                    }
                }
                if (!ok) {
                    CsysUtility::logpfs("** failed on %s section %d recorder\n", name.c_str(), k);
                    return false;
                }
            }
            if (sec->kind == MSF_REF1) m_psf.m_bRef1 = true;
            if (sec->kind == MSF_REF2) m_psf.m_bRef2 = true;
            const CmdString more = CmdString().format("more %s", sec->what);
            if (!in.End(more.c_str(), n, headline)) return false;
            break;
        }

        case MSF_CLUSTER: {
            if (!in.Next() || !line.isHeadNoCase("name: ")) {
                CsysUtility::logpfs("** bad cluster name\n");
                return false;
            }
            CmdPSF_AtomGroup g;
            g.SetName(line.mid(6, (unsigned long)line.len()));
            if (!readGroup(&in, &file, &g, natom, name.c_str())) return false;
            m_psf.m_clusters.push_back(g);
            break;
        }

        case MSF_CEGROUP: {
            CmdPSF_AtomGroup g;  // the block carries no name
            if (!readGroup(&in, &file, &g, natom, name.c_str())) return false;
            m_psf.m_cegroup = g;
            break;
        }

        case MSF_IMGROUP: {
            CmdPSF_AtomGroup g;
            if (!readGroup(&in, &file, &g, natom, name.c_str())) return false;
            m_psf.m_imggroups.push_back(g);
            break;
        }

        case MSF_NOSEGROUP: {
            // "mass tref s2" and "s0 s3 1 [s1]": older files do not carry s1
            CmdCouplingNose nose;
            double v1[3], v2[4];
            in.Next();
            line.splitIntoArgs(&words);
            bool ok = wordReals(words, 3, v1);
            in.Next();
            line.splitIntoArgs(&words);
            ok = ok && wordReals(words, 3, v2);
            if (!ok) {
                CsysUtility::logpfs("** failed on [NOSEGROUP] section\n");
                return false;
            }
            nose.m_qmass = v1[0];
            nose.m_tref = v1[1];
            nose.m_state[2] = v1[2];
            nose.m_state[0] = v2[0];
            nose.m_state[3] = v2[1];
            if (words.size() >= 4 && wordReal(words[3], &v2[3])) nose.m_state[1] = v2[3];
            if (!readGroup(&in, &file, &nose.m_group, natom, name.c_str())) return false;
            m_psf.m_nosegroups.push_back(nose);
            break;
        }

        // a restraint or reaction coordinate in its text form; its atom
        // indices must name atoms of the atom section
        case MSF_RESTRAINT:
        case MSF_REACTCOORD: {
            const bool restraint = sec->kind == MSF_RESTRAINT;
            CmdReactCoord rc;
            if (!rc.LoadFromTxt(&file, restraint, natom)) {
                CsysUtility::logpfs(restraint ? "** failed on loading restraint\n"
                                              : "** failed on loading reaction coordinate\n");
                return false;
            }
            (restraint ? m_psf.m_restraints : m_psf.m_reactcoords).push_back(std::move(rc));
            if (!in.End(nullptr, 0, 0)) return false;
            break;
        }
        }
        // the line after the section is in hand
    }
    if (file.Failed()) return false;
    for (tmsfkind_ k : WRITTEN_ALWAYS) {
        if (!written || seen[k]) continue;
        const tmsfsection_* sec = nullptr;
        for (const tmsfsection_& t : SECTIONS)
            if (t.kind == k) sec = &t;
        CsysUtility::logpfs("** MSF file \"%s\" lacks its %s (no %s section, which the program writes into every "
                            "MSF file; the file ends at line %ld)\n",
                            path, sec->what ? sec->what : "centre group", sectionName(*sec).c_str(),
                            file.LineNumber());
        return false;
    }
    return true;
}
