// The query command tell: its frame (words, keys, the table of subcommands)
// and the subcommands on counts and identities of segments, residues and
// atoms.
//
//   tell <subcommand> [index] [select=...] [id=...] [cutoff=...] [gridsize=...]
//        [rprobe=...] [abv] [file=...] [nstep=...] [masscenter] [center=x,y,z]
#include "commands/cmd_tell.h"

#include <algorithm>
#include <string>

#include "base/mdnumtext.h"
#include "base/mdsysutility.h"
#include "commands/cmd_common.h"
#include "commands/cmd_engine_hooks.h"
#include "commands/cmd_query_hooks.h"
#include "interp/mdcmd.h"
#include "interp/mdcmdkeys.h"
#include "molsys/mdpsf.h"
#include "script/mdstringvarlist.h"

// ================================================== shared procedures

namespace tellq {

// Checks the system before touching g, then rebuilds g from the select= text. After a true return
// g_psf is present and g holds at least one atom; the subcommands use both without testing again.
bool Select(const ttellopts_& o, CmdPSF_AtomGroup* g)
{
    if (!cmdutil::HaveSystem(g_psf)) return false;
    g->clear();
    g->Set(o.select, g_psf);
    if (g->size() > 0) return true;
    CsysUtility::logpfs("** no atoms in selection: %s\n", o.select.c_str());
    return false;
}

// Gives a plain number with no range check. It can be negative or past the end, so a caller has to
// compare it with its own list before using it as a subscript.
int Index(const ttellopts_& o)
{
    int v = 0;
    o.index.toInt(&v);
    return v;
}

// Flattens the two levels into one numbering. With 3 residues in the first segment and 2 in the
// second, res becomes (0,0) (0,1) (0,2) (1,0) (1,1), so at(3) is the first residue of the second
// segment. The pairs are subscripts into segs, so segs must not be reordered afterwards.
void Walk(const CmdPSF_AtomGroup& g, twalk_* w)
{
    g.BuildSegments(g_psf, &w->segs);
    w->res.clear();
    for (size_t s = 0; s < w->segs.size(); ++s)
        for (size_t r = 0; r < w->segs[s].m_residues.size(); ++r) w->res.push_back({(int)s, (int)r});
}

void RefreshFromEngine() { enginehook::WarnIfStale(g_psf); }

// The argument's type picks the overload. A size_t fits none of them exactly and would make the
// call ambiguous, which is why the callers cast their sizes to int first.
void Pub(const char* name, double v) { g_varl.Add(CmdString(name), v, 0); }
void Pub(const char* name, int v) { g_varl.Add(CmdString(name), v, 0); }
void Pub(const char* name, long v) { g_varl.Add(CmdString(name), v, 0); }
void Pub(const char* name, const CmdString& v) { g_varl.Add(CmdString(name), v, 0); }
void Pub(const char* name, const char* v) { g_varl.Add(CmdString(name), CmdString(v), 0); }

}  // namespace tellq

// ============================================ counts and identities

namespace {

using tellq::Pub;

// Counts the segments built from the selected atoms, so select= narrows the answer.
bool nSeg(const ttellopts_& o)
{
    CmdPSF_AtomGroup g;
    if (!tellq::Select(o, &g)) return false;
    tellq::twalk_ w;
    tellq::Walk(g, &w);
    Pub("nseg", (int)w.segs.size());
    return true;
}

// The walk has one entry for each residue of each segment, so its length is the sum over the
// segments: 3 and 2 residues give 5.
bool nRes(const ttellopts_& o)
{
    CmdPSF_AtomGroup g;
    if (!tellq::Select(o, &g)) return false;
    tellq::twalk_ w;
    tellq::Walk(g, &w);
    Pub("nres", (int)w.res.size());
    return true;
}

// Needs no walk, since the group is already the plain list of atoms.
bool nAtom(const ttellopts_& o)
{
    CmdPSF_AtomGroup g;
    if (!tellq::Select(o, &g)) return false;
    Pub("natom", g.size());
    return true;
}

// The index counts from 0 among the segments of the selection, not those of the whole system, so
// the same index can name another segment when select= changes.
bool segment(const ttellopts_& o)
{
    CmdPSF_AtomGroup g;
    if (!tellq::Select(o, &g)) return false;
    tellq::twalk_ w;
    tellq::Walk(g, &w);
    const int k = tellq::Index(o);
    // The test comes before the cast to size_t, because a negative k would turn into a huge
    // subscript.
    if (k < 0 || k >= (int)w.segs.size()) {
        CsysUtility::logpfs("** invalid seg index %d\n", k);
        return false;
    }
    CmdPSF_Segment& s = w.segs[(size_t)k];
    Pub("segn", s.m_segname.c_str());
    Pub("nres", (int)s.m_residues.size());
    Pub("natom", s.GetAtomCount());
    Pub("segtype", s.GetSegmentTypeStr(g_psf));
    return true;
}

// Clamps the index instead of refusing it, unlike segment and ires. With 5 residues, index 12
// becomes min(12, 4) = 4, the last one, and index -3 becomes max(-3, 0) = 0, the first.
bool residue(const ttellopts_& o)
{
    CmdPSF_AtomGroup g;
    if (!tellq::Select(o, &g)) return false;
    tellq::twalk_ w;
    tellq::Walk(g, &w);
    // an index outside the residues answers for the first or the last one
    const int k = std::min(std::max(tellq::Index(o), 0), (int)w.res.size() - 1);
    const CmdPSF_Residue& r = w.at((size_t)k);
    Pub("resn", r.m_resname.c_str());
    Pub("iseq", r.m_resid);
    Pub("segn", r.m_segname.c_str());
    Pub("natom", r.GetAtomCount());
    return true;
}

// the residue index test of ires and sequence
bool residueIndexOk(const tellq::twalk_& w, int k)
{
    // Valid positions run from 0 to one less than the number of residues in the walk; callers may
    // use at(k) only after this returns true.
    if (k >= 0 && k < (int)w.res.size()) return true;
    CsysUtility::logpfs("** invalid residue index %d\n", k);
    return false;
}

// Translates a position in the walk into the residue number stored with the residue. The two
// differ wherever the numbering does not start at 0 or has gaps.
bool iRes(const ttellopts_& o)
{
    CmdPSF_AtomGroup g;
    if (!tellq::Select(o, &g)) return false;
    tellq::twalk_ w;
    tellq::Walk(g, &w);
    const int k = tellq::Index(o);
    if (!residueIndexOk(w, k)) return false;
    Pub("iseq", w.at((size_t)k).m_resid);
    return true;
}

// One segment's residues, padded to a common width; ten names to a line
// with a blank after each but the last, or fifty one-letter codes run on.
void logSequence(const CmdPSF_Segment& s, bool abv)
{
    // The first pass collects the texts and the widest of them; the padding below needs that width
    // before the first name is written.
    std::vector<std::string> texts;
    size_t width = 1;
    for (const CmdPSF_Residue& r : s.m_residues) {
        texts.push_back(abv ? r.m_resname.GetAbvAA().c_str() : r.m_resname.c_str());
        width = std::max(width, texts.back().size());
    }
    const size_t perline = abv ? 50 : 10;
    std::string out;
    for (size_t k = 0; k < texts.size(); ++k) {
        // The break goes in front of a text and never in front of the first, so the output has no
        // empty line at the top and no break at its end.
        if (k > 0 && k % perline == 0) out += "\n";
        // With a width of 4, a three-letter name gets one blank and a four-letter name none. The
        // count cannot go below zero, since width is the maximum over these same texts.
        out += texts[k] + std::string(width - texts[k].size(), ' ');
        // For k = 9 the sum (9 + 1) % 10 is 0, so the tenth name gets no blank and the line break
        // follows it directly.
        if (!abv && (k + 1) % perline != 0) out += " ";
    }
    CsysUtility::logpf("segment: %s %d\n", s.m_segname.c_str(), (int)s.m_residues.size());
    CsysUtility::logpf("%s\n", out.c_str());
}

// The index only passes or fails the range test here and does not pick a segment: each segment of
// the selection is logged. Without an index word the tested value is 0. The answer goes to the
// log, and no variable is published.
bool sequence(const ttellopts_& o)
{
    CmdPSF_AtomGroup g;
    if (!tellq::Select(o, &g)) return false;
    tellq::twalk_ w;
    tellq::Walk(g, &w);
    if (!residueIndexOk(w, tellq::Index(o))) return false;
    for (const CmdPSF_Segment& s : w.segs) logSequence(s, o.abv);
    return true;
}

// the selected atom the index names; false (reported) outside the selection
const CmdPSF_Atom* indexedAtom(const ttellopts_& o)
{
    // The group is local and ends with this function, but the returned pointer leads into the atom
    // array of g_psf. The callers must not free it and should read it before anything changes that
    // array.
    CmdPSF_AtomGroup g;
    if (!tellq::Select(o, &g)) return nullptr;
    const int k = tellq::Index(o);
    if (k < 0 || k >= g.size()) {
        CsysUtility::logpfs("** invalid atom index %d\n", k);
        return nullptr;
    }
    // Two steps of indexing: k is a place in the selection, and g[k] is the atom's index in the
    // system. If the selection holds atoms 10, 11 and 15, k = 2 gives atom 15.
    return &g_psf->m_atoms[(size_t)g[(unsigned)k]];
}

// The caller supplies the three names because atom publishes three different points of one atom:
// its coordinates and two reference positions.
void pubXYZ(const char* x, const char* y, const char* z, const CmdXYZCoord& p)
{
    Pub(x, p.x);
    Pub(y, p.y);
    Pub(z, p.z);
}

// Publishes the whole record of one atom at once. The narrower subcommands below use the same
// variable names for their parts, so a script can switch between them without renaming.
bool atom(const ttellopts_& o)
{
    const CmdPSF_Atom* a = indexedAtom(o);
    if (!a) return false;
    Pub("atname", a->m_name.c_str());
    pubXYZ("atx", "aty", "atz", a->m_crd);
    Pub("atmass", a->m_mass);
    Pub("atcharge", a->m_charge);
    Pub("atgamma", a->m_friction);
    Pub("atweight", a->m_weight);
    Pub("atvdwr", a->m_radius);
    Pub("attype", a->m_typename.c_str());
    pubXYZ("atxref1", "atyref1", "atzref1", a->m_ref1);
    pubXYZ("atxref2", "atyref2", "atzref2", a->m_ref2);
    return true;
}

// A null pointer means that the reason has already been logged by indexedAtom or Select, so it
// only has to become a false result.
bool atomName(const ttellopts_& o)
{
    const CmdPSF_Atom* a = indexedAtom(o);
    if (a) Pub("atname", a->m_name.c_str());
    return a != nullptr;
}

bool atomXYZ(const ttellopts_& o)
{
    const CmdPSF_Atom* a = indexedAtom(o);
    if (a) pubXYZ("atx", "aty", "atz", a->m_crd);
    return a != nullptr;
}

bool atomMass(const ttellopts_& o)
{
    const CmdPSF_Atom* a = indexedAtom(o);
    if (a) Pub("atmass", a->m_mass);
    return a != nullptr;
}

bool atomCharge(const ttellopts_& o)
{
    const CmdPSF_Atom* a = indexedAtom(o);
    if (a) Pub("atcharge", a->m_charge);
    return a != nullptr;
}

// total mass or charge of the selection, else of the engine's atoms
bool systemOrEngineSum(const ttellopts_& o, bool mass)
{
    // The name depends only on the quantity, so a script reads the same variable whether the sum
    // came from the system or from the engine.
    const char* name = mass ? "totmass" : "totcharge";
    // A loaded system takes precedence over the engine. If its selection is empty the subcommand
    // fails, and it does not fall back to the engine's sum.
    if (g_psf) {
        CmdPSF_AtomGroup g;
        if (!tellq::Select(o, &g)) return false;
        Pub(name, mass ? g.GetTotalMass(g_psf) : g.GetNetCharge(g_psf));
        return true;
    }
    // From here on there is no system, so select= has no effect and the sum comes from the engine
    // hooks.
    if (!g_core) {
        CsysUtility::logpfs("** no MSF or MDcore initiated yet!\n");
        return false;
    }
    double v = 0.0;
    // The hook's result decides whether v is published; on failure the initial 0 must not reach
    // the script as if it were a sum.
    if (!(mass ? queryhook::TotalMass(&v) : queryhook::TotalCharge(&v))) return false;
    Pub(name, v);
    return true;
}

bool totMass(const ttellopts_& o) { return systemOrEngineSum(o, true); }
bool totCharge(const ttellopts_& o) { return systemOrEngineSum(o, false); }

// ========================================================== the table

struct tsub_ {
    // The spellings accepted for one subcommand, compared without regard to case.
    std::vector<const char*> words;
    // A plain function pointer, so each subcommand has to be a free function that takes the
    // options and returns whether it succeeded.
    bool (*run)(const ttellopts_&);
};

// Built once, on the first call, and shared afterwards. The search takes the first row with a
// matching word, so a new spelling must not already stand in an earlier row.
const std::vector<tsub_>& subcommands()
{
    static const std::vector<tsub_> table = {
        {{"nseg"}, nSeg},
        {{"nres"}, nRes},
        {{"natoms", "natom"}, nAtom},
        {{"segmentname", "segn", "segment", "seg"}, segment},
        {{"residuename", "residue", "res", "resn"}, residue},
        {{"farres"}, tellq::FarRes},
        {{"faroutboxres"}, tellq::FarOutBoxRes},
        {{"closeres"}, tellq::CloseRes},
        {{"sequence", "seq"}, sequence},
        {{"ires", "iseq"}, iRes},
        {{"atompro", "atom"}, atom},
        {{"atomname", "atomn"}, atomName},
        {{"atomxyz", "atomc", "atomcrd"}, atomXYZ},
        {{"atomm", "atommass"}, atomMass},
        {{"atomcharge"}, atomCharge},
        {{"tmass", "mass", "totmass"}, totMass},
        {{"netcharge", "charge", "totcharge"}, totCharge},
        {{"size"}, tellq::Size},
        {{"pos", "center"}, tellq::Center},
        {{"mcenter", "masscenter"}, tellq::MassCenter},
        {{"chargecenter", "ccenter"}, tellq::ChargeCenter},
        {{"orient"}, tellq::Orient},
        {{"box_info", "box_size", "boxsize", "box"}, tellq::Box},
        {{"bestfftdim", "bestfft"}, tellq::BestFFT},
        {{"density"}, tellq::Density},
        {{"calcvol", "volume"}, tellq::Volume},
        {{"msfinfo", "msf_info"}, tellq::MsfInfo},
        {{"near", "nears", "contact", "contacts"}, tellq::Contacts},
        {{"contactamong", "contactsamong"}, tellq::ContactsAmong},
        {{"unknownresiduetype", "unknownresidue"}, tellq::UnknownResidue},
        {{"nmodel"}, tellq::NModel},
        {{"istep"}, tellq::IStep},
        {{"trjsize"}, tellq::TrjSize},
        {{"ffinfo", "ff_info"}, tellq::FFInfo},
        {{"logfilename"}, tellq::LogFileName},
        {{"processid", "pid"}, tellq::ProcessId},
        {{"potential", "pot"}, tellq::Potential},
    };
    return table;
}

}  // namespace

namespace {

using t_ = ttellopts_;
// The third column repeats the initial values of ttellopts_, such as 0.5 for gridsize and 1.4 for
// rprobe; change both places together. The id key needs a function instead of a member pointer
// because it sets two fields: the text and the mark that it came by key.
const CmdKeyTable<ttellopts_> kTellKeys(
    "tell", {
                {"cmd|command", &t_::sub, "", "what to tell (also as the first word)"},
                {"select", &t_::select, "ALL", "the atoms"},
                {"id|idx", CmdKeyTo<t_, CmdString>{[](t_& o, const CmdString& v) {
                     o.index = v;
                     o.indexkey = true;
                 }},
                 "", "the index (also as the word after the subcommand)"},
                {"cutoff|cut", &t_::cutoff, "0", "distance of the contact searches, A"},
                {"gridsize|gridstride", &t_::gridsize, "0.5", "grid spacing of the volume, A"},
                {"rprobe", &t_::rprobe, "1.4", "probe radius of the volume, A"},
                {"abv", &t_::abv, "off", "one-letter residue codes in the sequence"},
                {"file|pdbfile", &t_::file, "", "the file of nmodel and istep"},
                {"nstep", &t_::nstep, "0", "steps of trjsize"},
                {"mcenter|masscenter", &t_::masscenter, "off", "residue searches by the mass centre"},
                {"center|pos", &t_::center, "", "the point of farres and closeres, A (x,y,z)"},
            });

}  // namespace

bool CmdCmd::cmd_tell()
{
    // The words are read in three stages: the subcommand, an optional bare index, and then the
    // keys from the first word not yet used.
    ttellopts_ o;
    int first = cmdutil::LeadingWord(this, &o.sub);
    // In "tell segn 3" word 2 is "3", which becomes the index, and the keys start at word 3. In
    // "tell segn select=ALL" the equals sign marks word 2 as a key, so it is left for the table.
    if (first == 2 && m_words.size() >= 3 && m_words[2].find('=') < 0) {
        o.index = m_words[2];
        first = 3;
    }
    kTellKeys.Read(this, &o, first);
    // id= that is no whole number would answer for index 0
    int index = 0;
    // Only an index given by id= is held to a whole number; one given by position goes on to
    // Index, which reads a leading integer. The parsed value itself is not used here, since Index
    // reads the text again.
    if (o.indexkey && !IntWord(o.index.c_str(), &index))
        BadValue(CmdString("id=") + o.index, CmdString("id"), CmdString("a whole number"));
    // A linear search over rows and words. The matching subcommand's result becomes the result of
    // the command.
    for (const tsub_& s : subcommands())
        for (const char* w : s.words)
            if (o.sub.isSameNoCase(w)) return s.run(o);
    // Reached when no row matched, which includes an empty subcommand.
    CsysUtility::logpfs("** unknown get subcommand %s\n", o.sub.c_str());
    return false;
}
