// Uniform random generators of the simulation.
#include "base/mdrandom.h"

#include <cmath>

#include "base/mdsysutility.h"

// Multipliers and moduli of the four component generators. kQ, kR and the scale factors in GenVal
// are derived from them, so a change here must be carried through to those.
const int32_t CmdRandomMach::m_a[NCOMP] = {45991, 207707, 138556, 49689};
const int32_t CmdRandomMach::m_m[NCOMP] = {2147483647, 2147483543, 2147483423, 2147483323};

namespace {
// Default segment and stream lengths: 2^41 numbers per segment, 2^72 per stream.
const long kDefaultV = 31;
const long kDefaultW = 41;
const long kDefaultSeeds[4] = {11111111, 22222222, 33333333, 44444444};
const int32_t kMinStdDefaultSeed = 314159;

// Schrage's factors q = m div a and r = m mod a of the four components.
const long kQ[4] = {46693, 10339, 15499, 43218};
// Schrage's method needs r below q in each component, which holds for these four pairs; it keeps
// both products in GenVal below the modulus.
const long kR[4] = {25884, 870, 3979, 24121};

bool badstream(int g)
{
    return g < 0 || g > CmdRandomMach::MAXGEN;
}
}  // namespace

// The program-wide generator of the script level and its two services live
// with the generator, so that the system utilities need nothing above them.
CmdRandomMach CsysUtility::m_randmac;

double CsysUtility::GetRandInRange(double a, double b)
{
    // Draws one number from stream 0 of the program-wide generator, so each call shifts what later
    // users of it get.
    return a + (b - a) * m_randmac.GenRanNum(0);
}

void CsysUtility::SetRandSeed(int seed)
{
    m_randmac.SetSeed(seed);
}

CmdRandomMach::CmdRandomMach() : m_bminstd(true), m_seed(kMinStdDefaultSeed)
{
    // The jump multipliers must be set before the seeds, because SetInitialSeed uses m_avw to
    // place the streams.
    _setJumps(kDefaultV, kDefaultW);
    _setDefaultSeeds();
}

CmdRandomMach::~CmdRandomMach() {}

void CmdRandomMach::_setJumps(long v, long w)
{
    for (int j = 0; j < NCOMP; j++) {
        long x = m_a[j];
        // Each pass squares x, so w passes give a^(2^w) mod m; with w = 3 that is a^8. One
        // multiplication by m_aw then advances a component by 2^w steps, and one by m_avw by
        // 2^(v+w).
        for (long i = 0; i < w; i++) x = MultModM(x, x, m_m[j]);
        m_aw[j] = x;
        for (long i = 0; i < v; i++) x = MultModM(x, x, m_m[j]);
        m_avw[j] = x;
    }
}

void CmdRandomMach::_setDefaultSeeds()
{
    SetInitialSeed(kDefaultSeeds);
}

void CmdRandomMach::InitDefault()
{
    _setJumps(kDefaultV, kDefaultW);
    _setDefaultSeeds();
}

void CmdRandomMach::Init(long v, long w)
{
    _setJumps(v, w);
    _setDefaultSeeds();
}

void CmdRandomMach::SetInitialSeed(const long s[NCOMP])
{
    for (int j = 0; j < NCOMP; j++) {
        // Ig is the start of a stream, Lg the start of its current segment and Cg the current
        // position. All three coincide here, and each further stream begins one stream length
        // after the one before.
        m_Ig[j][0] = m_Lg[j][0] = m_Cg[j][0] = s[j];
        for (int g = 1; g < NSTREAMS; g++)
            m_Ig[j][g] = m_Lg[j][g] = m_Cg[j][g] = MultModM(m_avw[j], m_Ig[j][g - 1], m_m[j]);
    }
}

void CmdRandomMach::Init(int seed)
{
    SetSeed(seed);
}

void CmdRandomMach::SetSeed(int seed)
{
    m_seed = seed;
    // In the single-seed mode only m_seed changes and the streams keep their positions. Otherwise
    // all four components start from the same seed and every stream is placed anew.
    if (!m_bminstd) {
        const long s[NCOMP] = {seed, seed, seed, seed};
        SetInitialSeed(s);
    }
}

void CmdRandomMach::SetSeed(int g, const long s[NCOMP])
{
    if (badstream(g)) {
        printf("ERROR: SetSeed with g>Maxgen\n");
        printf("ERROR: InitGenerator with g>Maxgen\n");
        return;
    }
    // The values are stored unchecked. Each should lie between 1 and its modulus less 1, since a
    // component at 0 stays there: a step only multiplies.
    for (int j = 0; j < NCOMP; j++) m_Ig[j][g] = s[j];
    InitGenerator(g, InitialSeed);
}

void CmdRandomMach::InitGenerator(int g, SeedType where)
{
    if (badstream(g)) {
        printf("ERROR: InitGenerator with g>Maxgen\n");
        return;
    }
    // InitialSeed returns to the start of the stream and NewSeed moves on by one segment; any
    // other value rewinds to the start of the current segment.
    for (int j = 0; j < NCOMP; j++) {
        if (where == InitialSeed)
            m_Lg[j][g] = m_Ig[j][g];
        else if (where == NewSeed)
            m_Lg[j][g] = MultModM(m_aw[j], m_Lg[j][g], m_m[j]);
        m_Cg[j][g] = m_Lg[j][g];
    }
}

void CmdRandomMach::GetState(int g, long s[NCOMP]) const
{
    if (badstream(g)) g = 0;
    for (int j = 0; j < NCOMP; j++) s[j] = m_Cg[j][g];
}

void CmdRandomMach::WriteState(int g) const
{
    if (badstream(g)) return;
    printf("\nStateofgeneratorg=%d:", g);
    for (int j = 0; j < NCOMP; j++) printf("\nCg[%d]=%ld", j, m_Cg[j][g]);
    printf("\n");
}

double CmdRandomMach::_minstd()
{
    // A seed of 0 would reproduce itself for ever, so zero and negative seeds are replaced by the
    // default.
    if (m_seed <= 0) m_seed = kMinStdDefaultSeed;
    // The product stays below 2^53, so the double arithmetic is exact. Seed 1 gives 16807, then
    // 282475249.
    const double x = fmod(16807.0 * (double)m_seed, 2147483647.0);
    m_seed = (int32_t)x;
    return x;
}

int CmdRandomMach::Skip()
{
    _minstd();
    return m_seed;
}

double CmdRandomMach::GenVal(int g)
{
    if (badstream(g)) {
        // out-of-range streams draw from stream 0 so that no state beyond
        // the 101 streams is touched and the caller still gets a number
        printf("ERROR: Genval with g>Maxgen\n");
        g = 0;
    }
    long s[NCOMP];
    for (int j = 0; j < NCOMP; j++) {
        // Computes a * Cg mod m without forming the full product. For component 0 at 100000: k =
        // 2, x = 45991 * 6614 - 2 * 25884 = 304132706, the same as 4599100000 mod 2147483647.
        long k = m_Cg[j][g] / kQ[j];
        long x = m_a[j] * (m_Cg[j][g] - k * kQ[j]) - k * kR[j];
        if (x < 0) x += m_m[j];
        s[j] = m_Cg[j][g] = x;
    }
    // Each factor is the reciprocal of that component's modulus. The terms enter with alternating
    // signs and u is wrapped after each: 0.2 - 0.5 becomes 0.7, + 0.6 becomes 0.3, - 0.4 becomes
    // 0.9.
    double u = 4.656612875245797e-10 * (double)s[0] - 4.65661310075986e-10 * (double)s[1];
    if (u < 0.0) u += 1.0;
    u += 4.656613360968421e-10 * (double)s[2];
    if (u >= 1.0) u -= 1.0;
    u -= 4.656613577808911e-10 * (double)s[3];
    if (u < 0.0) u += 1.0;
    return u;
}

// In the single-seed mode g is ignored and all streams share one sequence.
double CmdRandomMach::GenRanNum(int g)
{
    // 4.656612736467923e-10 is the double nearest 1/2147483711: the result
    // stays strictly inside (0, 1), so its logarithm is always defined
    if (m_bminstd) return _minstd() * 4.656612736467923e-10;
    return GenVal(g);
}

long CmdRandomMach::MultModM(long a, long b, long m)
{
    // with both factors reduced below m < 2^31 the product fits in 64 bits
    a %= m;
    b %= m;
    // The remainder takes the sign of the dividend in C++, so negative factors are lifted back: -3
    // mod 7 becomes 4.
    if (a < 0) a += m;
    if (b < 0) b += m;
    return (long)(((int64_t)a * (int64_t)b) % (int64_t)m);
}

bool CmdRandomMach::SaveState(FILE* fp) const
{
    // The record is the seed, the stream count and four 32-bit positions per stream. Segment and
    // stream starts and the mode are not saved, so LoadState relies on those the object already
    // has.
    int32_t v = m_seed;
    if (!CsysUtility::fwrite(&v, 4, 1, fp, "iseed")) return false;
    v = NSAVED;
    if (!CsysUtility::fwrite(&v, 4, 1, fp, "iseed")) return false;
    for (int g = 0; g < NSAVED; g++) {
        for (int j = 0; j < NCOMP; j++) {
            v = (int32_t)m_Cg[j][g];
            if (!CsysUtility::fwrite(&v, 4, 1, fp, "iseed")) return false;
        }
    }
    return true;
}

bool CmdRandomMach::LoadState(FILE* fp, bool swap)
{
    int v = 0;
    if (!CsysUtility::fread(&v, 1, fp, swap, "iseed")) return false;
    m_seed = v;
    int nstreams = 0;
    if (!CsysUtility::fread(&nstreams, 1, fp, swap, "iseed")) return false;
    if (nstreams > NSTREAMS) {
        CsysUtility::logpfs("** bad random generator state: %d streams, at most %d\n", nstreams, (int)NSTREAMS);
        return false;
    }
    for (int g = 0; g < nstreams; g++) {
        int s[NCOMP];
        if (!CsysUtility::fread(s, NCOMP, fp, swap, "iseed")) return false;
        for (int j = 0; j < NCOMP; j++) {
            // Checked before the stream is stored, as GenVal expects positions below the modulus.
            // After a false return the seed and the earlier streams have already been replaced.
            if (s[j] < 0 || s[j] >= m_m[j]) {
                CsysUtility::logpfs("** bad random generator state %d of stream %d\n", s[j], g);
                return false;
            }
        }
        for (int j = 0; j < NCOMP; j++) m_Cg[j][g] = s[j];
    }
    // streams the record does not hold restart from their segment starts
    for (int g = nstreams < 0 ? 0 : nstreams; g < NSTREAMS; g++)
        for (int j = 0; j < NCOMP; j++) m_Cg[j][g] = m_Lg[j][g];
    return true;
}
