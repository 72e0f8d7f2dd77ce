// CmdPSF_Reader::LoadTavirMSF: the reader of the program's own topology text file.
//
// The file is a sequence of sections, each starting at a head line such as
// "[ATOMS]  n" (recognised after leading blanks, case ignored).  Counted
// sections hold exactly n lines; block sections hold atom-group text blocks
// or thermostat values; lines outside sections (the "#" header, empty lines)
// are skipped.  Term lines carry atom indices (from 0) followed by
// force-field values that are not read: the force field is attached later
// from the atoms' type names.
//
// Every number that is read must be a whole number word, and every atom
// index (also those of restraints and reaction coordinates) must name an
// atom of the atom section read before it; anything else
// fails the load with the section's message, so that no later part of the
// program meets an index outside the atom list.
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

#include "base/mdstring.h"
#include "base/mdsysutility.h"
#include "base/mdtxtfile.h"
#include "molsys/mdcouplingnose.h"
#include "molsys/mdpsf.h"
#include "molsys/mdpsf_files.h"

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

// Heads in the order they are tested; the first that begins the line wins.
// `name` is the section's name in the messages; `nwords` the words each line
// of a counted section needs.
struct tmsfsection_ {
    const char* head;
    const char* name;
    tmsfkind_ kind;
    int nwords;
};
const tmsfsection_ SECTIONS[] = {
    {"[BOX] ", "[BOX]", MSF_BOX, 0},
    {"[ATOMS] ", "[ATOMS]", MSF_ATOMS, 0},
    {"[BONDS] ", "[BONDS]", MSF_BONDS, 2},
    {"[ANGLES] ", "[ANGLES]", MSF_ANGLES, 3},
    {"[DIHEDRALS] ", "[DIHEDRALS]", MSF_DIHEDRALS, 4},
    {"[IMPROPERS] ", "[IMPROPERS]", MSF_IMPROPERS, 4},
    {"[CMAPS] ", "[CMAPS]", MSF_CMAPS, 8},
    {"[HDONORS] ", "[HDONORS]", MSF_HDONORS, 1},
    {"[HACCEPTORS] ", "[HACCEPTORS]", MSF_HACCEPTORS, 1},
    {"[SHAKEPAIRS] ", "[SHAKEPAIRS]", MSF_SHAKEPAIRS, 3},
    {"[CLUSTER]", "[CLUSTER]", MSF_CLUSTER, 0},
    {"[CEGROUP]", "[CEGROUP]", MSF_CEGROUP, 0},
    {"[IMGROUP]", "[IMGROUP]", MSF_IMGROUP, 0},
    {"[NOSEGROUP]", "[NOSEGROUP]", MSF_NOSEGROUP, 0},
    {"[RESTRAINT", "[RESTRAINT]", MSF_RESTRAINT, 0},
    {"[REACTCOORD]", "[REACTCOORD]", MSF_REACTCOORD, 0},
    {"[REF1] ", "[REF1]", MSF_REF1, 0},
    {"[REF2] ", "[REF2]", MSF_REF2, 0},
};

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

// An atom-group text block; its indices must name atoms of the system.
bool readGroup(CmdTxtFile* file, CmdPSF_AtomGroup* g, int natom, const char* section)
{
    if (!g->LoadFromTxt(file)) return false;  // the group reader says why
    for (int k = 0; k < g->size(); ++k) {
        const int a = (*g)[(unsigned)k];
        if (a < 0 || a >= natom) {
            CsysUtility::logpfs("** atom index %d out of range in %s section\n", a, section);
            return false;
        }
    }
    return true;
}

}  // namespace

bool CmdPSF_Reader::LoadTavirMSF(const char* path)
{
    if (!path) return false;
    CmdTxtFile file;
    if (!file.Open(path)) {
        CsysUtility::logpfs("* failed open Tavir MSF file \"%s\" for reading \n", path);
        return false;
    }
    m_psf.ClearAtomsAndTerms();
    m_psf.m_shakepairs.clear();

    CmdString line;
    std::vector<CmdString> words;
    file.GetFirstLine(&line);
    while (!file.eof()) {
        line.trimleft();
        const tmsfsection_* sec = nullptr;
        if (!line.isEmpty())
            for (const tmsfsection_& s : SECTIONS)
                if (line.isHeadNoCase(s.head)) {
                    sec = &s;
                    break;
                }
        if (!sec) {  // empty line, "#" header or stray text
            file.GetNextLine(&line);
            continue;
        }
        line.splitIntoArgs(&words);
        const int natom = m_psf.GetAtomCount();

        switch (sec->kind) {
        case MSF_BOX: {
            double p[6];
            bool ok = words.size() >= 8;
            for (int k = 0; k < 6 && ok; ++k) ok = wordReal(words[(size_t)k + 2], &p[k]);
            if (!ok || !m_psf.m_box.Init(words[1], p)) {
                CsysUtility::logpfs("** failed on [BOX] section\n");
                return false;
            }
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
        case MSF_SHAKEPAIRS: {
            if (words.size() < 2) {
                CsysUtility::logpfs("** failed on %s section\n", sec->name);
                return false;
            }
            int n = 0;
            words[1].toInt(&n);
            for (int k = 0; k < n; ++k) {
                file.GetNextLine(&line);
                bool ok;
                int a[8];
                if (sec->kind == MSF_ATOMS) {
                    CmdPSF_Atom atom;
                    ok = atom.SetByTavirMSFFmt(line);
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
                    default:  // donors and acceptors: counted, not kept
                        break;
                    }
                }
                if (!ok) {
                    CsysUtility::logpfs("** failed on %s section %d recorder\n", sec->name, k);
                    return false;
                }
            }
            break;
        }

        case MSF_CLUSTER: {
            file.GetNextLine(&line);
            if (file.eof() || !line.isHeadNoCase("name: ")) {
                CsysUtility::logpfs("** bad cluster name\n");
                return false;
            }
            CmdPSF_AtomGroup g;
            if (!readGroup(&file, &g, natom, sec->name)) return false;
            g.SetName(line.mid(6, (unsigned long)line.len()));
            m_psf.m_clusters.push_back(g);
            break;
        }

        case MSF_CEGROUP: {
            CmdPSF_AtomGroup g;  // the block carries no name
            if (!readGroup(&file, &g, natom, sec->name)) return false;
            m_psf.m_cegroup = g;
            break;
        }

        case MSF_IMGROUP: {
            CmdPSF_AtomGroup g;
            if (!readGroup(&file, &g, natom, sec->name)) return false;
            m_psf.m_imggroups.push_back(g);
            break;
        }

        case MSF_NOSEGROUP: {
            // "mass tref s2" and "s0 s3 1 [s1]": older files do not carry s1
            CmdCouplingNose nose;
            double v1[3], v2[4];
            file.GetNextLine(&line);
            line.splitIntoArgs(&words);
            bool ok = wordReals(words, 3, v1);
            file.GetNextLine(&line);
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
            if (!readGroup(&file, &nose.m_group, natom, sec->name)) return false;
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
            break;
        }

        case MSF_REF1:
        case MSF_REF2: {
            // one line per atom read so far; the count on the head is not used
            const bool first = sec->kind == MSF_REF1;
            for (int k = 0; k < natom; ++k) {
                file.GetNextLine(&line);
                line.splitIntoArgs(&words);
                double p[3];
                if (file.eof() || !wordReals(words, 3, p)) {
                    CsysUtility::logpfs("** failed on %s section %d recorder\n", sec->name, k);
                    return false;
                }
                CmdXYZCoord& r = first ? m_psf.m_atoms[(size_t)k].m_ref1 : m_psf.m_atoms[(size_t)k].m_ref2;
                r.x = p[0];
                r.y = p[1];
                r.z = p[2];
            }
            if (first)
                m_psf.m_bRef1 = true;
            else
                m_psf.m_bRef2 = true;
            break;
        }
        }
        file.GetNextLine(&line);
    }
    return !file.Failed();
}
