// Cross-check of the selection language with MDAnalysis's selections (an
// independent implementation, run through /usr/bin/python3) on adenylate
// kinase (../shared/data/adk: names, residues and positions from
// adk_open.crd, masses and charges from the atom lines of adk.psf).  Each
// pair below asks both for the same atoms in each language's own words.
// Skipped when ../shared or MDAnalysis is missing.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/mdstring.h"
#include "molsys/mdpsf.h"
#include "molsys/mdpsf_files.h"
#include "molsys_testutil.h"

namespace {

const char* const PYTHON = "/usr/bin/python3";

// masses and charges of the standard-layout PSF atom section, in atom order
bool readPsfMassCharge(const std::string& path, CmdPSF* psf)
{
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line))
        if (line.find("!NATOM") != std::string::npos) break;
    if (std::atoi(line.c_str()) != psf->GetAtomCount()) return false;
    for (CmdPSF_Atom& a : psf->m_atoms) {
        CmdPSF_Atom p;
        if (!std::getline(in, line) || !p.SetByCharmmPSFFmts(CmdString(line.c_str()))) return false;
        if (!(p.m_name == a.m_name)) return false;
        a.m_mass = p.m_mass;
        a.m_charge = p.m_charge;
    }
    return true;
}

struct Pair {
    const char* ours;
    const char* theirs;
};

// MDAnalysis holds positions in single precision, so an atom lying within
// about 1e-5 A of a distance boundary could fall either way; with these
// cutoffs and points none does.
const Pair PAIRS[] = {
    {"resname LYS and name CA", "resname LYS and name CA"},
    {"name CA CB", "name CA CB"},
    {"resid 10:20 and not name H*", "resid 10:20 and not name H*"},
    {"segid 4AKE and resid <5", "segid 4AKE and resid 1:4"},
    {"not (name N* or resname ARG)", "not (name N* or resname ARG)"},
    {"name O* and byres (resname GLU ASP)", "name O* and byres (resname GLU ASP)"},
    {"ires 0:4", "resindex 0:4"},
    {"around (resname ALA) cutoff 5", "around 5 resname ALA"},
    {"byres (around (resname GLY and name CA) cutoff 4)", "byres (around 4 (resname GLY and name CA))"},
    {"around (resid 100) cutoff 8 and name CA", "(around 8 resid 100) and name CA"},
    {"point 10 20 5 cutoff 12", "point 10 20 5 12"},
    {"x 0:10", "prop x >= 0 and prop x <= 10"},
    {"mass 12:13", "prop mass >= 12 and prop mass <= 13"},
    {"q <-0.5", "prop charge <= -0.5"},
    {"hydrogen", "prop mass > 0.5 and prop mass < 2.5"},
};

const char* const SCRIPT =
    "import sys, warnings\n"
    "warnings.simplefilter('ignore')\n"
    "import MDAnalysis as mda\n"
    "u = mda.Universe(sys.argv[1], sys.argv[2])\n"
    "for sel in open(sys.argv[3]).read().splitlines():\n"
    "    print('n ' + ' '.join(str(i) for i in u.select_atoms(sel).indices))\n";

TEST(SelectCrossCheck, AdenylateKinaseAgainstMDAnalysis)
{
    TAVIR_SKIP_WITHOUT_SHARED_DATA();
    const std::string dir = tavirtest::sharedDataDir() + "/adk";
    if (std::system((std::string(PYTHON) + " -W ignore -c 'import MDAnalysis' >/dev/null 2>&1").c_str()) != 0)
        GTEST_SKIP() << "MDAnalysis for " << PYTHON << " is not installed";

    CmdPSF psf;
    {
        molsystest::LogCapture quiet;
        ASSERT_TRUE(CmdPSF_Reader(psf).LoadCharmmCrd((dir + "/adk_open.crd").c_str(), false));
    }
    ASSERT_EQ(psf.GetAtomCount(), 3341);
    ASSERT_TRUE(readPsfMassCharge(dir + "/adk.psf", &psf));

    molsystest::ScratchFile script("sel.py"), sels("sel.txt"), out("sel.out");
    script.write(SCRIPT);
    std::string list;
    for (const Pair& p : PAIRS) list += std::string(p.theirs) + "\n";
    sels.write(list);
    const std::string cmd = std::string(PYTHON) + " " + script.path() + " " + dir + "/adk.psf " + dir +
                            "/adk_open.crd " + sels.path() + " > " + out.path() + " 2>/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::istringstream ref(out.read());

    for (const Pair& p : PAIRS) {
        std::string line;
        ASSERT_TRUE(std::getline(ref, line)) << "no reference for " << p.theirs;
        std::istringstream words(line.substr(1));
        std::vector<int> expected;
        for (int i; words >> i;) expected.push_back(i);

        molsystest::LogCapture log;
        std::vector<int> got;
        ASSERT_TRUE(psf.doSelect(CmdString(p.ours), &got)) << p.ours << "\n" << log.text();
        EXPECT_FALSE(expected.empty()) << p.theirs;
        EXPECT_EQ(got, expected) << "ours: " << p.ours << "  MDAnalysis: " << p.theirs;
    }
}

}  // namespace
