// Helpers of the path-sampling tests: the numpy-made fixture tables of
// tests/bias/data (written by data/make_fixtures.py), the stated tolerances,
// a capture of standard output and small path set-ups.
#ifndef TAVIR_TEST_BIAS_TESTUTIL_H
#define TAVIR_TEST_BIAS_TESTUTIL_H

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/mdsysutility.h"
#include "base/mpiutility.h"
#include "common/testutil.h"

namespace biastest {

using tavirtest::LogCapture;
using tavirtest::ScratchDir;

// Fixtures computed in the same arithmetic order agree to rounding; 1e-12
// relative leaves room for a different summation order of sin() sums.
const double kTightTol = 1e-12;
// |a - b| <= tol * max(|a|, 1)
inline bool Near(double a, double b, double tol)
{
    return std::fabs(a - b) <= tol * std::max(std::fabs(a), 1.0);
}

// A fixture of tests/bias/data, as an absolute path (tests change folder).
inline std::string DataPath(const std::string& name)
{
    // TAVIR_TEST_DATA names tests/data; the fixtures live beside this file
    std::string tests = TAVIR_TEST_DATA;
    tests = tests.substr(0, tests.find_last_of('/'));
    return tests + "/bias/data/" + name;
}

// One fixture table: "name v1 v2 ..." per line, '#' lines are comments.
class Table {
public:
    explicit Table(const std::string& name)
    {
        std::ifstream in(DataPath(name));
        m_ok = (bool)in;
        std::string line;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#') continue;
            std::istringstream ws(line);
            std::string key;
            ws >> key;
            std::vector<double>& v = m_rows[key];
            double x;
            while (ws >> x) v.push_back(x);
        }
    }
    bool ok() const { return m_ok; }
    const std::vector<double>& operator[](const std::string& key) const
    {
        static const std::vector<double> none;
        auto it = m_rows.find(key);
        return it == m_rows.end() ? none : it->second;
    }
    double one(const std::string& key) const
    {
        const std::vector<double>& v = (*this)[key];
        return v.empty() ? NAN : v[0];
    }

private:
    bool m_ok;
    std::map<std::string, std::vector<double>> m_rows;
};

// Standard output of a block of code, for the classes that print there.
template <class F>
std::string Stdout(F&& f)
{
    fflush(stdout);
    ::testing::internal::CaptureStdout();
    f();
    fflush(stdout);
    return ::testing::internal::GetCapturedStdout();
}

inline bool Has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

// Keeps the process layout and the backup flag that the writers read and
// puts them back; the writers run as the file-writing process, no backups.
class WriterGuard {
public:
    WriterGuard()
        : m_inode(CmpiUtility::m_inode), m_out(CmpiUtility::m_breplicaoutput), m_backup(CsysUtility::m_mainargv.backup)
    {
        CmpiUtility::m_inode = 0;
        CsysUtility::m_mainargv.backup = false;
    }
    ~WriterGuard()
    {
        CmpiUtility::m_inode = m_inode;
        CmpiUtility::m_breplicaoutput = m_out;
        CsysUtility::m_mainargv.backup = m_backup;
    }

private:
    int m_inode;
    bool m_out;
    bool m_backup;
};

} // namespace biastest

#endif
