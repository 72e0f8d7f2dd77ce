// Reader of CHARMM residue topology files: MASS records become atom types,
// RESI and PRES blocks become residue and patch templates.  Of a stream file
// only the topology parts are read.
#include <climits>
#include <vector>

#include "base/mdsysutility.h"
#include "base/mdtxtfile.h"
#include "forcefield/dazuro.h"
#include "forcefield/dazuro_charmmread.h"

namespace {

// Names of a template's atoms for the finishing messages.
const char* atomName(const CmdFFTopRes* r, int idx)
{
    // The index is not checked: callers pass only indices that lookup has found, negative ones
    // having been dropped before.
    return r->m_atoms[idx].m_name.c_str();
}

// The list is flat, and entry counts records of width values, not single values: entry 2 with
// width 3 erases elements 6 to 8.
void removeEntry(std::vector<int>& v, size_t entry, size_t width)
{
    v.erase(v.begin() + entry * width, v.begin() + (entry + 1) * width);
}

// The same for lists that still hold names, such as the bonds before they are resolved to indices.
void removeEntry(std::vector<CmdPSF_TypeName>& v, size_t entry, size_t width)
{
    v.erase(v.begin() + entry * width, v.begin() + (entry + 1) * width);
}

// Where a type's MASS line is, for the messages: " (line 40 of "x.rtf")",
// empty for a type not read from a topology file.
CmdString typeOrigin(const CdaZuro_AtomType& t)
{
    if (t.m_srcfile.isEmpty()) return CmdString();
    return CmdString().format(" (line %ld of \"%s\")", t.m_srcline, t.m_srcfile.c_str());
}

}  // namespace

// The file is read in one pass. MASS lines take effect at once, while the lines of a RESI or PRES
// block are collected and built only when a following line, or the end of the file, shows that the
// block is complete. The result is false when the file cannot be opened, a MASS line is refused,
// the reading ends early or one of the closing checks fails. Other malformed lines are logged and
// do not change the result.
bool CdaZuro::ReadTopsCharmm(const char* fname, bool append)
{
    // open first: a mistyped name must not empty the force field
    CmdTxtFile f;
    if (!fname || !f.Open(fname, charmmread::kReadRule)) {
        CsysUtility::logpfs("* failed to open file \"%s\" for reading\n", fname ? fname : "");
        return false;
    }
    m_name = "CHARMM Force Field";
    if (!append) m_atomtypes.clear();
    // Types kept from earlier reads. The count picks the wording of the closing message and is
    // subtracted there to give the number of new types.
    const size_t ntypes0 = m_atomtypes.size();

    CmdPSF_TypeName deffirst, deflast;
    std::vector<CmdString> decls;  // checked for form only
    CdaZuro_AtomType scratch;
    std::vector<CmdString> block;
    std::vector<long> blocklines;  // line numbers of the block's lines
    bool inblock = false;
    long lineno = 0;
    long nrepeated = 0;   // MASS lines of types loaded already, alike
    long renumbered = 0;  // of those, lines that give the type another number
    CmdString firstRenumbered;
    CmdString line, work, comment, rest, first;
    std::vector<CmdString> words;

    // Builds one template from the collected lines and files it as patch or residue by m_bpatch,
    // which BuildFromCharmmFormat sets from the block's first line. m_srcfile is set before that
    // call because its messages name the file. Both lists are emptied together, so that a line and
    // its number keep the same index in the next block.
    auto buildBlock = [&]() {
        CmdFFTopRes res;
        res.m_srcfile = fname;
        res.BuildFromCharmmFormat(block, deffirst, deflast, true, true, &blocklines);
        if (res.m_bpatch)
            m_presidues.push_back(res);
        else
            m_residues.push_back(res);
        block.clear();
        blocklines.clear();
        inblock = false;
    };

    // A stream file holds topology parts ("read rtf ..." up to its END)
    // among parameter parts and commands: only the topology parts are read,
    // up to the "return" that ends the stream (what follows it serves other
    // settings of the stream's own variables).  A file without "read" lines
    // is a plain topology file, read whole.
    enum { PLAIN, STREAM_RTF, STREAM_OTHER } part = PLAIN;
    f.GetFirstLine(&line);
    // A branch that uses continue must fetch the next line itself, or the loop would handle the
    // same line again without end.
    while (!f.eof()) {
        lineno++;
        work = line;
        comment = work.truncateBefore('!', '#');
        rest = work;
        first = rest.removefirstword();
        if (first.isSameNoCase("read")) {
            // READ also closes an open block, so a topology part that lacks its END does not lose
            // its last residue.
            if (inblock) buildBlock();
            CmdString what = CmdString(rest).removefirstword();
            // "read rtf card append" opens a topology part, "read para card" one that is skipped.
            // After the first READ line the state never goes back to PLAIN.
            part = what.isHeadNoCase("rtf") ? STREAM_RTF : STREAM_OTHER;
            f.GetNextLine(&line);
            continue;
        }
        if (part == STREAM_OTHER) {
            // RETURN is looked for only here, outside the topology parts and after a first READ
            // line; a plain file is not ended by it.
            if (first.isSameNoCase("return")) break;
            f.GetNextLine(&line);
            continue;
        }
        // In a plain file END is not tested: it may join an open block, where
        // BuildFromCharmmFormat passes over it as a line of one word.
        if (part == STREAM_RTF && first.isSameNoCase("END")) {
            if (inblock) buildBlock();
            part = STREAM_OTHER;
            f.GetNextLine(&line);
            continue;
        }
        // A MASS line ends in one of three ways: its type is appended, it is counted as a repeat,
        // or it is refused and the reading stops. When setByCharmmTop fails, ok is false and the
        // search and all the cases below are skipped.
        if (first.isSameNoCase("MASS")) {
            bool ok = scratch.setByCharmmTop(rest, comment);
            bool repeated = false;
            // scratch serves every MASS line, so a mark left by an automatically numbered type
            // must be cleared before the next one.
            scratch.m_autoid = false;
            scratch.m_srcfile = fname;
            scratch.m_srcline = lineno;
            // This points into m_atomtypes and must not be used after the push_back below, which
            // may move the elements.
            CdaZuro_AtomType* same = nullptr;  // the type of that name loaded already
            for (size_t k = 0; ok && k < m_atomtypes.size() && !same; k++)
                if (m_atomtypes[k].m_name == scratch.m_name) same = &m_atomtypes[k];
            if (ok && same) {
                // the same type again (a stream that carries a type of the
                // topology, a file loaded twice), by whatever number: the one
                // loaded serves.  An element left out (older files give none)
                // agrees with any element of the same mass: the one given
                // is taken.
                const bool elementAgrees =
                    same->m_element == scratch.m_element || same->m_element.IsEmpty() || scratch.m_element.IsEmpty();
                // The masses are compared exactly, without a tolerance: 12.011 and 12.0110 agree,
                // 12.011 and 12.01 do not.
                if (same->m_mass == scratch.m_mass && elementAgrees) {
                    repeated = true;
                    // Once filled in, the element counts in later comparisons: a third line of
                    // this name with a different element is refused.
                    if (same->m_element.IsEmpty()) same->m_element = scratch.m_element;
                    // The increment stands last, so it runs only when both numbers are real and
                    // differ. It yields true only for the first such line, whose text is kept as
                    // the example for the closing message.
                    if (scratch.m_charmmid > 0 && same->HasCharmmID() && same->m_charmmid != scratch.m_charmmid &&
                        !renumbered++)
                        firstRenumbered.format("%s, %d here, %d loaded%s", scratch.m_name.c_str(), scratch.m_charmmid,
                                               same->m_charmmid, typeOrigin(*same).c_str());
                } else {
                    CsysUtility::logpfs(
                        "** atom type %s (MASS number %d) is loaded already with mass %g and element %s%s; line "
                        "%ld of \"%s\" gives it mass %g and element %s: a type appended again must be the one "
                        "loaded; give this file's type a name of its own (in its MASS line and in the residues "
                        "and parameters that use it), or leave out one of the two files\n",
                        same->m_name.c_str(), same->m_charmmid, same->m_mass, same->m_element.c_str(),
                        typeOrigin(*same).c_str(), lineno, fname, scratch.m_mass, scratch.m_element.c_str());
                    ok = false;
                }
            } else if (ok && scratch.m_charmmid <= 0) {
                // MASS -1 (or any number below 1) asks for the next free number
                scratch.m_charmmid = NextCharmmID();
                // Marks the number as chosen here and not read from the file.
                scratch.m_autoid = true;
                if (scratch.m_charmmid <= 0) {
                    CsysUtility::logpfs("** no MASS number is left after %d for atom type %s\n", INT_MAX,
                                        scratch.m_name.c_str());
                    ok = false;
                }
            } else if (ok) {
                // A number written in the file must be free, because a PSF may give its types by
                // number and one number must then lead to one type. Types without a number take no
                // part in the comparison.
                for (size_t k = 0; k < m_atomtypes.size(); k++) {
                    const CdaZuro_AtomType& t = m_atomtypes[k];
                    if (!t.HasCharmmID() || t.m_charmmid != scratch.m_charmmid) continue;
                    CsysUtility::logpfs(
                        "** MASS number %d of atom type %s is already used by atom type %s%s: a file appended "
                        "must not number its types as those loaded are; a stream meant for appending numbers "
                        "them MASS -1 (write its MASS lines so), or the residues of the topology loaded serve "
                        "without it\n",
                        scratch.m_charmmid, scratch.m_name.c_str(), t.m_name.c_str(), typeOrigin(t).c_str());
                    ok = false;
                    break;
                }
            }
            // All refusals meet here. The return comes before the totals and the closing checks:
            // types and templates added up to this line stay, and a block still open is not built.
            if (!ok) {
                CsysUtility::logpfs(
                    "** the MASS line %ld of \"%s\" is refused, and the file is not read past it: "
                    "%s\n",
                    lineno, fname, line.c_str());
                f.Close();
                return false;
            }
            if (repeated)
                nrepeated++;
            else
                m_atomtypes.push_back(scratch);
        } else if (first.isHeadNoCase("decl")) {
            // DECL and DEFA lines of the wrong form are only logged and the reading goes on,
            // unlike a MASS line.
            rest.splitIntoArgs(&words);
            if (words.size() == 1)
                decls.push_back(words[0]);
            else
                CsysUtility::logpfs("** Invalid declare statement in line %ld of \"%s\": %s\n", lineno, fname,
                                    line.c_str());
        } else if (first.isHeadNoCase("defa")) {
            rest.splitIntoArgs(&words);
            // DEFA FIRS name LAST name; the two names must be there
            if (words.size() == 4 ||
                (words.size() > 4 && (words[0].isHeadNoCase("firs") || words[2].isHeadNoCase("last")))) {
                // For "DEFA FIRS NTER LAST CTER" the words after the key are FIRS, NTER, LAST and
                // CTER, so positions 1 and 3 hold the names. Blocks built from here on start with
                // them, and a PATC line inside a block replaces them for that block.
                deffirst = words[1];
                deflast = words[3];
            } else {
                CsysUtility::logpfs("** Invalid declare statement in line %ld of \"%s\": %s\n", lineno, fname,
                                    line.c_str());
            }
        } else if (first.isHeadNoCase("auto")) {
            // generation is decided per block by its own lines
        } else if (first.isHeadNoCase("resi") || first.isHeadNoCase("pres")) {
            if (inblock) buildBlock();
            // The uncut line is kept, comment included, since the template stores its lines as
            // they were read; BuildFromCharmmFormat takes the comment off its own copy.
            block.push_back(line);
            blocklines.push_back(lineno);
            inblock = true;
        } else if (inblock) {
            // Lines of other kinds count only inside a block. Outside one, such as a version line
            // before the first RESI, they are passed over.
            block.push_back(line);
            blocklines.push_back(lineno);
        }
        f.GetNextLine(&line);
    }
    // an over-long line ends the read early: the file was not read whole
    const bool readwhole = !f.Failed();
    f.Close();

    if (ntypes0 == 0)
        CsysUtility::logp("## Total %d atom types load\n", (int)m_atomtypes.size());
    else
        CsysUtility::logp("## Total %d new atom types loaded\n", (int)(m_atomtypes.size() - ntypes0));
    if (nrepeated > 0)
        CsysUtility::logpf(
            "* %ld MASS lines of \"%s\" repeat atom types loaded already (name, mass and "
            "element alike): the types loaded serve\n",
            nrepeated, fname);
    if (renumbered > 0)
        CsysUtility::logpf(
            "* %ld of them give the type another MASS number than it has (the first: %s): the number "
            "loaded stands (a CHARMM PSF that gives its types by number takes them by the numbers "
            "loaded)\n",
            renumbered, firstRenumbered.c_str());
    // No line follows the last block to close it, so it is built here, before the check that must
    // cover it.
    if (inblock) buildBlock();

    bool ok = CheckAndBuild_top();
    // parameters read earlier must not keep indices of the atom types
    // replaced or extended by this read
    if (HasParameters() && !CheckAndBuild_para()) ok = false;
    // A file that was cut short fails the read even when everything taken from it passed the
    // checks.
    return ok && readwhole;
}

// Works in two stages: the lines fill flat lists of names, then FinishResidue turns those of a
// residue into atom indices. The lists are added to and not cleared, so the template must be a
// fresh one. Keys are matched by their head without regard to case, so BOND and BONDS take the
// same branch. A line of the wrong form is logged and left out, and the result is still true.
bool CmdFFTopRes::BuildFromCharmmFormat(std::vector<CmdString>& lines, CmdPSF_TypeName patchfirst,
                                        CmdPSF_TypeName patchlast, bool autoangl, bool autodihe,
                                        const std::vector<long>* linenos)
{
    m_orglines = lines;
    // Line numbers are used only when there is one for each line; otherwise the messages name the
    // residue alone.
    if (linenos && linenos->size() == lines.size()) m_orglinenos = *linenos;
    else m_orglinenos.clear();
    m_patchfirst = patchfirst;
    m_patchlast = patchlast;
    m_bautoangl = autoangl;
    m_bautodihe = autodihe;
    CmdStringArray group;
    std::vector<CmdString> w;
    CmdString s;

    // An empty group is not stored, so a GROUP line before the first atom, or two in a row, adds
    // nothing.
    auto closeGroup = [&]() {
        if (group.size() > 0) {
            m_groups.push_back(group);
            group.clear();
        }
    };
    // Names start at w[1], after the key. The lists carry no record borders, so each caller checks
    // the word count first: one name too few would shift every later record of the list.
    auto addNames = [&w](std::vector<CmdPSF_TypeName>& v) {
        for (size_t k = 1; k < w.size(); k++) v.push_back(CmdPSF_TypeName(w[k]));
    };

    for (size_t ln = 0; ln < lines.size(); ln++) {
        s = lines[ln];
        s.trimleft();
        s.RemoveComments('!');
        if (s.isEmpty() || s.getChar(0) == '!') continue;
        s.splitIntoArgs(&w);
        const size_t n = w.size();
        if (n == 0) continue;
        // GROUP is complete as a single word. The branches below can read w[1] without a check
        // because shorter lines have left here.
        if (n == 1) {
            if (w[0].isHeadNoCase("grou")) closeGroup();
            continue;
        }
        const CmdString& key = w[0];
        const char* bad = nullptr;  // message of a line of the wrong form
        if (key.isHeadNoCase("resi") || key.isHeadNoCase("pres")) {
            m_bpatch = key.isHeadNoCase("pres");
            m_name = w[1];
            double q;
            // The charge is optional: when it is missing or not a number, m_charge keeps the value
            // it had.
            if (n >= 3 && dazuroWordToReal(w[2], &q)) m_charge = q;
        } else if (key.isHeadNoCase("atom")) {
            double q;
            // An ATOM line needs name, type and charge, as in "ATOM CA CT1 0.07". A refused atom
            // is not added, so in a residue the terms that name it are reported later by lookup
            // and dropped.
            if (n >= 4 && dazuroWordToReal(w[3], &q)) {
                CmdFFTopAtom a;
                a.m_name = w[1];
                a.m_type = w[2];
                a.m_charge = q;
                m_atoms.push_back(a);
                group.Add(CmdString(a.m_name.c_str()));
            } else {
                bad = "** invalid atom recorder %s in residue %s\n";
            }
        } else if (key.isHeadNoCase("bond")) {
            // The key and whole pairs make an odd count: "BOND N CA C CA" has 5 words and gives
            // two bonds, while 4 words refuse the whole line.
            if (n >= 3 && n % 2 == 1) addNames(m_bonds);
            else bad = "** invalid bond recorder %s in residue %s\n";
        } else if (key.isHeadNoCase("doub")) {
            if (n >= 3 && n % 2 == 1) addNames(m_bonds_doub);
            else bad = "** invalid double bond recorder %s in residue %s\n";
        } else if (key.isHeadNoCase("trip")) {
            if (n >= 3 && n % 2 == 1) addNames(m_bonds_trip);
            else bad = "** invalid triple bond recorder %s in residue %s\n";
        } else if (key.isHeadNoCase("arom")) {
            if (n >= 3 && n % 2 == 1) addNames(m_bonds_arom);
            else bad = "** invalid aromatic bond recorder %s in residue %s\n";
        } else if (key.isHeadNoCase("angl")) {
            if (n >= 4 && (n - 1) % 3 == 0) {
                addNames(m_angls);
                // Written angles turn off both kinds of generation, since the generated dihedrals
                // are made from the generated angles.
                m_bautoangl = false;
                m_bautodihe = false;
            } else {
                bad = "** invalid angle recorder %s in residue %s\n";
            }
        } else if (key.isHeadNoCase("dihe")) {
            if (n >= 5 && (n - 1) % 4 == 0) {
                addNames(m_dihes);
                // Written dihedrals turn off only their own generation; the angles may still come
                // from the bonds.
                m_bautodihe = false;
            } else {
                bad = "** invalid dihedral recorder %s in residue %s\n";
            }
        } else if (key.isHeadNoCase("impr")) {
            if (n >= 5 && (n - 1) % 4 == 0) addNames(m_imprs);
            else bad = "** invalid improper dihedral recorder %s in residue %s\n";
        } else if (key.isHeadNoCase("cmap")) {
            // A cross term names two dihedrals of four atoms each, so the count is 9 for one term
            // and 17 for two.
            if (n >= 9 && (n - 1) % 8 == 0) addNames(m_cmaps);
            else bad = "** invalid cmap recorder %s in residue %s\n";
        } else if (key.isHeadNoCase("dono")) {
            if (n >= 3 && n % 2 == 1) addNames(m_donors);
            else bad = "** invalid hydorgen donor recorder %s in residue %s\n";
        } else if (key.isHeadNoCase("acce")) {
            if (n == 2) {
                m_acceptors.push_back(CmdPSF_TypeName(w[1]));
                // The list holds pairs, so a lone acceptor gets an empty second name: "ACCE O"
                // stores O and an empty name, "ACCE O C" stores O and C.
                m_acceptors.push_back(CmdPSF_TypeName());
            } else if (n >= 3 && n % 2 == 1) {
                addNames(m_acceptors);
            } else {
                bad = "** invalid hydorgen acceptor recorder %s in residue %s\n";
            }
        } else if (key.isHeadNoCase("ic") || key.isHeadNoCase("bild")) {
            // BILD is CHARMM's other word for IC (the nucleic acids of the
            // CHARMM27 topology write their tables with it)
            if (n == 10) {
                CmdFFTopIC ic;
                // The nine words after the key are four atom names and five internal coordinates;
                // all are handed on as text.
                ic.Set(w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[9]);
                m_ics.push_back(ic);
            } else {
                bad = "** invalid ic recorder %s in residue %s\n";
            }
        } else if (key.isHeadNoCase("patc")) {
            if (n >= 3) {
                // FIRS name [LAST name], or the other way round
                for (size_t p = 1; p <= (n == 5 ? 3u : 1u); p += 2) {
                    // p stands on the word FIRS or LAST and p + 1 on its name. Only a line of five
                    // words has a second pair, so p reaches 3 only there and w[p + 1] stays inside
                    // the line.
                    if (w[p].isHeadNoCase("firs")) m_patchfirst = w[p + 1];
                    else if (w[p].isHeadNoCase("last")) m_patchlast = w[p + 1];
                }
            } else {
                bad = "** invalid patch recorder %s in residue %s\n";
            }
        } else if (key.isHeadNoCase("dele")) {
            // The names to delete start at the third word. Atoms are listed one by one, bonds as
            // pairs; a DELE line of another kind adds nothing and is not reported.
            if (n >= 3 && w[1].isHeadNoCase("atom")) {
                for (size_t k = 2; k < n; k++) m_delatoms.push_back(CmdPSF_TypeName(w[k]));
            } else if (n >= 3 && w[1].isHeadNoCase("bond")) {
                // bonds come in pairs: an odd name count is refused
                if ((n - 2) % 2 == 0)
                    for (size_t k = 2; k < n; k++) m_delbonds.push_back(CmdPSF_TypeName(w[k]));
                else
                    bad = "** invalid delete recorder %s in residue %s\n";
            } else if (n < 3) {
                bad = "** invalid delete recorder %s in residue %s\n";
            }
        } else if (key.isHeadNoCase("autoangl")) {
            m_bautoangl = true;
        } else if (key.isHeadNoCase("noautoangl")) {
            m_bautoangl = false;
        } else if (key.isHeadNoCase("autodihe")) {
            m_bautodihe = true;
        } else if (key.isHeadNoCase("noautodihe")) {
            m_bautodihe = false;
        }
        if (bad) {
            // the residue is named by the message; the line follows it
            CmdString where(m_name.c_str());
            if (ln < m_orglinenos.size()) {
                where += " in line ";
                where += CmdString().Set(m_orglinenos[ln]);
                if (m_srcfile.isNotEmpty()) where += CmdString(" of ") + m_srcfile;
            }
            // bad is itself the format string, so each message set above must hold exactly two %s,
            // the line first and the residue second.
            CsysUtility::logpfs(bad, s.c_str(), where.c_str());
        }
    }
    // The last group has no GROUP line after it and would be lost without this call.
    closeGroup();

    // Double, triple and aromatic bonds also join the general list, while their own lists stay as
    // they are. This must come before FinishResidue, which takes its connections from m_bonds
    // alone.
    m_bonds.insert(m_bonds.end(), m_bonds_doub.begin(), m_bonds_doub.end());
    m_bonds.insert(m_bonds.end(), m_bonds_trip.begin(), m_bonds_trip.end());
    m_bonds.insert(m_bonds.end(), m_bonds_arom.begin(), m_bonds_arom.end());

    // A patch keeps its names: they may stand for atoms of the residue it is applied to, which are
    // not in m_atoms here.
    if (!m_bpatch) FinishResidue();
    return true;
}

// Resolves a residue template's intra-residue terms to atom indices and
// generates its angles and dihedrals from the bonds.
void CmdFFTopRes::FinishResidue()
{
    // The stages depend on their order: bonds are cleaned by name, then resolved to indices,
    // angles are generated from the resolved bonds and dihedrals from those angles. The string
    // must live as long as rname, which points into it.
    const std::string where = Where();
    const char* rname = where.c_str();

    // self bonds
    for (size_t b = 0; b < m_bonds.size() / 2;) {
        if (m_bonds[2 * b] == m_bonds[2 * b + 1]) {
            CsysUtility::logpfs("** invalid bond %s %s in residue %s\n", m_bonds[2 * b].c_str(),
                                m_bonds[2 * b + 1].c_str(), rname);
            // The next bond moves into place b, so b is not advanced; advancing it would skip that
            // bond.
            removeEntry(m_bonds, b, 2);
        } else {
            b++;
        }
    }
    // duplicated bonds, either direction
    for (size_t a = 0; a < m_bonds.size() / 2; a++) {
        for (size_t b = a + 1; b < m_bonds.size() / 2;) {
            const bool same = (m_bonds[2 * a] == m_bonds[2 * b] && m_bonds[2 * a + 1] == m_bonds[2 * b + 1]) ||
                              (m_bonds[2 * a] == m_bonds[2 * b + 1] && m_bonds[2 * a + 1] == m_bonds[2 * b]);
            if (same) {
                CsysUtility::logpfs("* duplicated bond %s %s in residue %s: taken once\n", m_bonds[2 * a].c_str(),
                                    m_bonds[2 * a + 1].c_str(), rname);
                // A bond left in twice would enter the index list twice and generate each of its
                // angles twice.
                removeEntry(m_bonds, b, 2);
            } else {
                b++;
            }
        }
    }

    // Logs a missing name and returns a negative index. Callers then drop the whole term, so that
    // no negative index reaches the lists.
    auto lookup = [this, rname](const CmdPSF_TypeName& nm) {
        const int i = GetAtom(nm);
        if (i < 0) CsysUtility::logpfs("** no atom %s found in residue %s\n", nm.c_str(), rname);
        return i;
    };

    // bonds: inside the residue by index, to the neighbours by name
    m_ibonds.clear();
    m_bonds_prev.clear();
    m_bonds_next.clear();
    for (size_t b = 0; b < m_bonds.size() / 2; b++) {
        const CmdPSF_TypeName& n1 = m_bonds[2 * b];
        const CmdPSF_TypeName& n2 = m_bonds[2 * b + 1];
        // Neighbour atoms are not in m_atoms and would fail the lookup, so these bonds keep their
        // names: "C +N" goes to the next residue's list. The previous residue is tested first and
        // takes a bond that names both.
        if (n1.isLead() || n2.isLead()) {
            m_bonds_prev.push_back(n1);
            m_bonds_prev.push_back(n2);
        } else if (n1.isNext() || n2.isNext()) {
            m_bonds_next.push_back(n1);
            m_bonds_next.push_back(n2);
        } else {
            // Both names are looked up before either is tested, so that two missing atoms are both
            // reported.
            const int i = lookup(n1);
            const int j = lookup(n2);
            if (i >= 0 && j >= 0) {
                // The lower index goes first: atoms 5 and 2 are stored as 2 5.
                m_ibonds.push_back(i < j ? i : j);
                m_ibonds.push_back(i < j ? j : i);
            }
        }
    }

    // impropers
    m_iimprs.clear();
    m_imprs_prev.clear();
    m_imprs_next.clear();
    for (size_t t = 0; t < m_imprs.size() / 4; t++) {
        const CmdPSF_TypeName* nm = &m_imprs[4 * t];
        bool lead = false, next = false;
        for (int k = 0; k < 4; k++) {
            lead = lead || nm[k].isLead();
            next = next || nm[k].isNext();
        }
        // One neighbour name among the four is enough to keep the improper by name: "N -C CA HN"
        // goes to the previous list, "C CA +N O" to the next. One that names both neighbours goes
        // to the previous list.
        if (lead) {
            m_imprs_prev.insert(m_imprs_prev.end(), nm, nm + 4);
        } else if (next) {
            m_imprs_next.insert(m_imprs_next.end(), nm, nm + 4);
        } else {
            int idx[4];
            bool all = true;
            for (int k = 0; k < 4; k++) {
                idx[k] = lookup(nm[k]);
                all = all && idx[k] >= 0;
            }
            // The order of the four atoms is kept as written, because an improper depends on it.
            if (all) m_iimprs.insert(m_iimprs.end(), idx, idx + 4);
        }
    }

    // written angles, names as written
    m_iangls.clear();
    for (size_t t = 0; t < m_angls.size() / 3; t++) {
        int idx[3];
        bool all = true;
        for (int k = 0; k < 3; k++) {
            idx[k] = lookup(m_angls[3 * t + k]);
            all = all && idx[k] >= 0;
        }
        if (!all) continue;
        // The vertex stays in the middle and the lower end goes first, so that an angle written
        // from either end compares equal below: 7 4 2 becomes 2 4 7.
        m_iangls.push_back(idx[0] < idx[2] ? idx[0] : idx[2]);
        m_iangls.push_back(idx[1]);
        m_iangls.push_back(idx[0] < idx[2] ? idx[2] : idx[0]);
    }

    // generated angles, kept aside for the dihedrals
    std::vector<int> genangls;
    if (m_bautoangl) {
        const size_t nb = m_ibonds.size() / 2;
        int out[3];
        // Each pair of bonds is tested once, and two that share an atom give an angle there: bonds
        // 0-1 and 1-2 give one at atom 1, and three bonds at one atom give three angles.
        for (size_t i = 0; i < nb; i++)
            for (size_t j = i + 1; j < nb; j++)
                if (isAngle(&m_ibonds[2 * i], &m_ibonds[2 * j], out)) {
                    m_iangls.insert(m_iangls.end(), out, out + 3);
                    // This copy is taken before duplicates are removed from m_iangls, where
                    // written and generated angles can no longer be told apart.
                    genangls.insert(genangls.end(), out, out + 3);
                }
    }

    // duplicated angles
    for (size_t a = 0; a < m_iangls.size() / 3; a++) {
        // The earlier record stays. Written angles stand first in the list, so a generated one
        // equal to a written one is the one removed.
        for (size_t b = a + 1; b < m_iangls.size() / 3;) {
            if (m_iangls[3 * a] == m_iangls[3 * b] && m_iangls[3 * a + 1] == m_iangls[3 * b + 1] &&
                m_iangls[3 * a + 2] == m_iangls[3 * b + 2]) {
                CsysUtility::logpfs("* duplicated angle %s %s %s in residue %s: taken once\n",
                                    atomName(this, m_iangls[3 * a]), atomName(this, m_iangls[3 * a + 1]),
                                    atomName(this, m_iangls[3 * a + 2]), rname);
                removeEntry(m_iangls, b, 3);
            } else {
                b++;
            }
        }
    }

    // written dihedrals
    m_idihes.clear();
    for (size_t t = 0; t < m_dihes.size() / 4; t++) {
        int idx[4];
        bool all = true;
        for (int k = 0; k < 4; k++) {
            idx[k] = lookup(m_dihes[4 * t + k]);
            all = all && idx[k] >= 0;
        }
        if (all) m_idihes.insert(m_idihes.end(), idx, idx + 4);
    }

    // generated dihedrals, from the generated angles only
    if (m_bautodihe) {
        // Two angles that share a bond give a dihedral: 0-1-2 and 1-2-3 make 0-1-2-3. When angle
        // generation is off genangls is empty, and no dihedrals are made even with m_bautodihe
        // set.
        const size_t na = genangls.size() / 3;
        int out[4];
        for (size_t i = 0; i < na; i++)
            for (size_t j = i + 1; j < na; j++)
                if (isDihedral(&genangls[3 * i], &genangls[3 * j], out)) m_idihes.insert(m_idihes.end(), out, out + 4);
    }

    // duplicated dihedrals
    for (size_t a = 0; a < m_idihes.size() / 4; a++) {
        // Records are compared place by place, and the first of two equal ones stays.
        for (size_t b = a + 1; b < m_idihes.size() / 4;) {
            if (m_idihes[4 * a] == m_idihes[4 * b] && m_idihes[4 * a + 1] == m_idihes[4 * b + 1] &&
                m_idihes[4 * a + 2] == m_idihes[4 * b + 2] && m_idihes[4 * a + 3] == m_idihes[4 * b + 3]) {
                CsysUtility::logpfs("* duplicated dihedral %s %s %s %s in residue %s: taken once\n",
                                    atomName(this, m_idihes[4 * a]), atomName(this, m_idihes[4 * a + 1]),
                                    atomName(this, m_idihes[4 * a + 2]), atomName(this, m_idihes[4 * a + 3]), rname);
                removeEntry(m_idihes, b, 4);
            } else {
                b++;
            }
        }
    }
}
