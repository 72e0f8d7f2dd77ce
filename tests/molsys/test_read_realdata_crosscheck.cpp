// Every CHARMM PSF, CHARMM CRD and PDB file of the shared data
// (../shared/data, real systems copied from public repositories, see its
// README) loads, and gives what ParmEd, an independent reader, gives for
// the same file: atom count, charge and mass sums and the term counts of
// each PSF; atom count, coordinate sums and the first and last atom names
// of each CRD and PDB.  ParmEd runs through /usr/bin/python3 with the
// helper parmed_structure.py beside this file.
//
// PSFs with numeric type codes need the topology file whose MASS numbers
// they use (named in each system's README); X-PLOR PSFs need the types
// their names refer to.  Besides the counts, every atom must come out with
// a type whose mass is the atom's mass, which a wrong resolution of codes
// or names would break.
//
// Section heads written in the forms of other writers read as ParmEd
// reads them too.
//
// The two larger water boxes of the size-scaling set are made like the
// smallest one (same tool, same layouts), which ParmEd checks; they are
// checked against the counts their README gives, to keep the test short.
//
// Skipped when ../shared or ParmEd is missing.
#include <gtest/gtest.h>

#include <memory>

#include "molsys/mdpsf_files.h"
#include "read_realdata_testutil.h"

using namespace readreal;

TEST_F(ReadRealData, EveryFileLoadsAsParmEdReadsIt)
{
    const std::string data = sharedDataDir();
    std::vector<std::string> args;
    for (const PsfFile& p : psfFiles()) args.push_back("psf:" + data + "/" + p.path);
    for (const char* c : crdFiles()) args.push_back("crd:" + data + "/" + c);
    for (const char* c : pdbFiles()) args.push_back("pdb:" + data + "/" + c);
    int status = 0;
    const std::vector<std::string> ref = runParmEd(args, &status);
    if (status == 77) GTEST_SKIP() << "ParmEd (python3-parmed) is not installed";
    ASSERT_EQ(status, 0);
    ASSERT_EQ(ref.size(), args.size());

    size_t line = 0;
    for (const PsfFile& p : psfFiles()) {
        SCOPED_TRACE(p.path);
        std::istringstream in(ref[line++]);
        std::string kind;
        int natom, nbond, nangl, ndihe, nimpr, ncmap;
        double q, m;
        in >> kind >> natom >> q >> m >> nbond >> nangl >> ndihe >> nimpr >> ncmap;
        ASSERT_EQ(kind, "psf");
        CdaZuro ff;
        CmdPSF psf;
        {
            LogCapture log;
            ASSERT_TRUE(makeFF(data, p, &ff)) << log.text();
            ASSERT_TRUE(CmdPSF_Reader(psf).LoadCharmmPSF((data + "/" + p.path).c_str(), &ff)) << log.text();
        }
        EXPECT_EQ(psf.GetAtomCount(), natom);
        EXPECT_TRUE(tavirtest::nearRel(q, psf.GetTotalCharge(), SUM_RTOL)) << psf.GetTotalCharge() << " vs " << q;
        EXPECT_TRUE(tavirtest::nearRel(m, psf.GetTotalMass(), SUM_RTOL)) << psf.GetTotalMass() << " vs " << m;
        EXPECT_EQ(psf.GetBondCount(), nbond);
        EXPECT_EQ(psf.GetAnglCount(), nangl);
        EXPECT_EQ(psf.GetDiheCount(), ndihe);
        EXPECT_EQ(psf.GetImprCount(), nimpr);
        EXPECT_EQ(psf.GetCmapCount(), ncmap);
        int wrong = 0;
        for (const CmdPSF_Atom& a : psf.m_atoms) {
            if (a.m_itype < 0 || a.m_itype >= (int)ff.m_atomtypes.size() ||
                !(ff.m_atomtypes[(size_t)a.m_itype].m_name == a.m_typename) ||
                std::fabs(ff.m_atomtypes[(size_t)a.m_itype].m_mass - a.m_mass) > MASS_TOL)
                ++wrong;
        }
        EXPECT_EQ(wrong, 0) << "atoms whose type does not fit their mass";
    }
    // the coordinate files, each kind with its reader
    const struct {
        const char* kind;
        const std::vector<const char*>& files;
        bool (*load)(CmdPSF&, const std::string&);
    } coordKinds[] = {
        {"crd", crdFiles(),
         [](CmdPSF& psf, const std::string& path) { return CmdPSF_Reader(psf).LoadCharmmCrd(path.c_str(), false); }},
        {"pdb", pdbFiles(),
         [](CmdPSF& psf, const std::string& path) {
             return CmdPSF_Reader(psf).LoadPDBFile(CmdString(path.c_str()), false, 0);
         }},
    };
    for (const auto& k : coordKinds) {
        for (const char* c : k.files) {
            SCOPED_TRACE(c);
            std::istringstream in(ref[line++]);
            std::string kind, first, last;
            int natom;
            double sx, sy, sz;
            in >> kind >> natom >> sx >> sy >> sz >> first >> last;
            ASSERT_EQ(kind, k.kind);
            CmdPSF psf;
            ASSERT_TRUE(k.load(psf, data + "/" + c));
            ASSERT_EQ(psf.GetAtomCount(), natom);
            double s[3] = {0, 0, 0};
            for (const CmdPSF_Atom& a : psf.m_atoms) {
                s[0] += a.m_crd.x;
                s[1] += a.m_crd.y;
                s[2] += a.m_crd.z;
            }
            EXPECT_TRUE(tavirtest::nearRel(sx, s[0], SUM_RTOL) && tavirtest::nearRel(sy, s[1], SUM_RTOL) &&
                        tavirtest::nearRel(sz, s[2], SUM_RTOL))
                << s[0] << " " << s[1] << " " << s[2] << " vs " << sx << " " << sy << " " << sz;
            EXPECT_STREQ(psf.m_atoms.front().m_name.c_str(), first.c_str());
            EXPECT_STREQ(psf.m_atoms.back().m_name.c_str(), last.c_str());
        }
    }
}

// Section heads in the forms other writers use (no colon, the name joined
// to the colon, more words after the label) read as ParmEd reads them:
// ala_ala_ala.psf with its bond, dihedral and cross-term heads rewritten.
TEST_F(ReadRealData, HeadFormsReadAsParmEdReadsThem)
{
    const std::string data = sharedDataDir();
    const PsfFile* pf = nullptr;
    for (const PsfFile& p : psfFiles())
        if (std::string(p.path) == "ala_ala_ala/ala_ala_ala.psf") pf = &p;
    ASSERT_NE(pf, nullptr);
    const std::string base = readtest::readFile(data + "/" + pf->path);
    const std::pair<const char*, const char*> edits[] = {
        {"!NBOND: bonds", "!NBOND"},
        {"!NBOND: bonds", "!NBOND: the bonds"},
        {"!NBOND: bonds", "!NBOND:bonds"},
        {"!NPHI: dihedrals", "!NPHI"},
        {"!NCRTERM: cross-terms", "!NCRTERM"},
    };
    std::vector<std::unique_ptr<molsystest::ScratchFile>> files;
    std::vector<std::string> args;
    for (const auto& e : edits) {
        files.emplace_back(new molsystest::ScratchFile("head.psf"));
        const std::string text = readtest::replaceOnce(base, e.first, e.second);
        ASSERT_NE(text, base);
        files.back()->write(text);
        args.push_back(std::string("psf:") + files.back()->path());
    }
    int status = 0;
    const std::vector<std::string> ref = runParmEd(args, &status);
    if (status == 77) GTEST_SKIP() << "ParmEd (python3-parmed) is not installed";
    ASSERT_EQ(status, 0);
    ASSERT_EQ(ref.size(), args.size());
    CdaZuro ff;
    {
        LogCapture log;
        ASSERT_TRUE(makeFF(data, *pf, &ff));
    }
    for (size_t k = 0; k < args.size(); ++k) {
        SCOPED_TRACE(edits[k].second);
        std::istringstream in(ref[k]);
        std::string kind;
        int natom, nbond, nangl, ndihe, nimpr, ncmap;
        double q, m;
        in >> kind >> natom >> q >> m >> nbond >> nangl >> ndihe >> nimpr >> ncmap;
        CmdPSF psf;
        LogCapture log;
        ASSERT_TRUE(CmdPSF_Reader(psf).LoadCharmmPSF(files[k]->path(), &ff)) << log.text();
        EXPECT_EQ(psf.GetAtomCount(), natom);
        EXPECT_EQ(psf.GetBondCount(), nbond);
        EXPECT_EQ(psf.GetAnglCount(), nangl);
        EXPECT_EQ(psf.GetDiheCount(), ndihe);
        EXPECT_EQ(psf.GetImprCount(), nimpr);
        EXPECT_EQ(psf.GetCmapCount(), ncmap);
        EXPECT_GT(nbond * ndihe * ncmap, 0);
    }
}
