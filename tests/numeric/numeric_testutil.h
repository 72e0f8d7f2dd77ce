// Helpers of the numerics tests: a relative tolerance with a floor and a
// capture of what the program logs.
#ifndef TAVIR_TEST_NUMERIC_TESTUTIL_H
#define TAVIR_TEST_NUMERIC_TESTUTIL_H

#include <cmath>
#include <cstdio>
#include <string>

#include "base/mdsysutility.h"
#include "common/testutil.h"
#include "base/mpiutility.h"

namespace numtest {

using tavirtest::LogCapture;

// Everything written to fp so far; the position is kept.
inline std::string ReadAll(FILE* fp)
{
    std::string s;
    if (!fp) return s;
    std::fflush(fp);
    const long pos = std::ftell(fp);
    std::rewind(fp);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), fp)) > 0) s.append(buf, n);
    std::fseek(fp, pos, SEEK_SET);
    return s;
}

using tavirtest::NearRel;


// Small deterministic generator for random test matrices and points.
class Lcg {
 public:
  explicit Lcg(unsigned long long seed) : m_s(seed) {}
  // uniform in [-1, 1)
  double next() {
    m_s = m_s * 6364136223846793005ULL + 1442695040888963407ULL;
    return (double)(m_s >> 11) / 4503599627370496.0 - 1.0;
  }

 private:
  unsigned long long m_s;
};

}  // namespace numtest

#endif
