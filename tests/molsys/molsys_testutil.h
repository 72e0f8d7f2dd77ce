// Helpers of the molecular-system tests: small hand-made systems, a capture
// of the log stream and scratch files.
#ifndef TAVIR_TEST_MOLSYS_TESTUTIL_H
#define TAVIR_TEST_MOLSYS_TESTUTIL_H

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "base/mdsysutility.h"
#include "common/testutil.h"
#include "base/mpiutility.h"
#include "molsys/mdpsf.h"

namespace molsystest {

using tavirtest::LogCapture;

// One atom of a hand-made system: position (A), mass (amu), charge (e),
// radius (A), segment name and residue number.
struct AtomSpec {
    double x, y, z;
    double mass;
    double charge;
    double radius;
    const char* seg;
    int resid;
};

inline void addAtom(CmdPSF* psf, const AtomSpec& s)
{
    CmdPSF_Atom a;
    const double p[3] = {s.x, s.y, s.z};
    a.SetCrd(p);
    a.m_mass = s.mass;
    a.m_charge = s.charge;
    a.m_radius = s.radius;
    a.m_segname = s.seg ? s.seg : "A";
    a.m_resid = s.resid;
    a.m_index = psf->GetAtomCount();
    psf->m_atoms.push_back(a);
}

inline void addAtoms(CmdPSF* psf, const std::vector<AtomSpec>& specs)
{
    for (const AtomSpec& s : specs) addAtom(psf, s);
}


// A file name in a fresh scratch directory, removed with the object.
class ScratchFile
{
public:
    explicit ScratchFile(const char* name)
    {
        char tmpl[] = "/tmp/tavir_molsys_XXXXXX";
        const char* d = mkdtemp(tmpl);
        m_dir = d ? d : "/tmp";
        m_path = m_dir + "/" + name;
    }
    ~ScratchFile()
    {
        std::remove(m_path.c_str());
        if (m_dir != "/tmp") rmdir(m_dir.c_str());
    }
    const char* path() const { return m_path.c_str(); }
    std::string read() const
    {
        std::string s;
        FILE* fp = std::fopen(m_path.c_str(), "rb");
        if (!fp) return s;
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof(buf), fp)) > 0) s.append(buf, n);
        std::fclose(fp);
        return s;
    }
    void write(const std::string& text) const
    {
        FILE* fp = std::fopen(m_path.c_str(), "wb");
        if (!fp) return;
        std::fwrite(text.data(), 1, text.size(), fp);
        std::fclose(fp);
    }

private:
    std::string m_dir;
    std::string m_path;
};

// Readers that use only the atom and coordinate records, for the checks of
// the system's own readers and of what is built on them.
// The standard-layout PSF atom section: masses, names and residue numbers.
inline bool readPsfAtoms(const std::string& path, CmdPSF* psf)
{
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line))
        if (line.find("!NATOM") != std::string::npos) break;
    const int n = std::atoi(line.c_str());
    if (n <= 0) return false;
    for (int k = 0; k < n; ++k) {
        if (!std::getline(in, line)) return false;
        CmdPSF_Atom a;
        if (!a.SetByCharmmPSFFmts(CmdString(line.c_str())) || a.m_index != k) return false;
        psf->m_atoms.push_back(a);
    }
    return true;
}

// The standard-layout CRD file: positions of the same atoms, in order.
inline bool readCrd(const std::string& path, CmdPSF* psf)
{
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line) && !line.empty() && line[0] == '*') {
    }
    if (std::atoi(line.c_str()) != psf->GetAtomCount()) return false;
    for (CmdPSF_Atom& a : psf->m_atoms) {
        if (!std::getline(in, line)) return false;
        CmdPSF_Atom c;
        if (!c.SetByCharmmCRDFmts(CmdString(line.c_str())) || !(c.m_name == a.m_name)) return false;
        a.SetCrd(&c);
    }
    return true;
}

}  // namespace molsystest

#endif
