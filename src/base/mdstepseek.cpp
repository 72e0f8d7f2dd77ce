// Exact continuation points in files that store rounded steps.
#include "base/mdstepseek.h"

#include <algorithm>
#include <climits>

namespace {

// The steps s in [0, maxStep] with key(s) == v: [*lo, *hi], empty when
// *lo > *hi.  key is monotone, so two bisections find the ends.
void stepsOfValue(float v, long maxStep, const tstep_key_& key, long* lo, long* hi)
{
    long a = 0, b = maxStep + 1;   // first s with key(s) >= v
    while (a < b) {
        const long m = a + (b - a) / 2;
        if (key(m) < v) a = m + 1;
        else b = m;
    }
    *lo = a;
    a = 0;
    b = maxStep + 1;   // first s with key(s) > v
    while (a < b) {
        const long m = a + (b - a) / 2;
        if (key(m) <= v) a = m + 1;
        else b = m;
    }
    *hi = a - 1;
}

// a / b rounded down, b > 0
long floorDiv(long a, long b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

}  // namespace

long FindStepRecord(const std::vector<float>& rows, long want, long every, long maxStep, const tstep_key_& key)
{
    if (want < 0 || want > maxStep || every < 1) return STEPSEEK_NONE;
    const float w = key(want);
    std::vector<long> cand;
    for (size_t k = 0; k < rows.size(); k++)
        if (rows[k] == w) cand.push_back((long)k);
    if (cand.empty()) return STEPSEEK_NONE;
    // a value no other step of the spacing rounds to names its record
    long wlo = 0, whi = -1;
    stepsOfValue(w, maxStep, key, &wlo, &whi);
    if (cand.size() == 1 && wlo > want - every && whi < want + every) return cand[0];

    // Records of several steps may hold the value of want.  Records are
    // written at multiples of every: the first record's step s0 is one, and
    // it must put every record k at a step s0 + k every that rounds to its
    // value.  Only one such s0 tells where want stands.
    long s0lo = LONG_MIN / 2, s0hi = LONG_MAX / 2;
    for (size_t k = 0; k < rows.size() && s0lo <= s0hi; k++) {
        long lo = 0, hi = -1;
        stepsOfValue(rows[k], maxStep, key, &lo, &hi);
        if (lo > hi) return STEPSEEK_AMBIGUOUS;   // a record of no step of a run
        const long shift = (long)k * every;
        s0lo = std::max(s0lo, lo - shift);
        s0hi = std::min(s0hi, hi - shift);
    }
    const long m0 = floorDiv(s0lo + every - 1, every), m1 = floorDiv(s0hi, every);
    if (m0 != m1) return STEPSEEK_AMBIGUOUS;   // none (an uneven file) or several
    const long s0 = m0 * every;
    if ((want - s0) % every != 0 || want < s0) return STEPSEEK_NONE;
    const long k = (want - s0) / every;
    return k < (long)rows.size() ? k : (long)STEPSEEK_NONE;
}
