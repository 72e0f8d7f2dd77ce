// Uniform random numbers: the minimal standard multiplicative generator
// (16807, modulus 2^31-1) and the combined generator of four multiplicative
// congruential generators (L'Ecuyer and Andres, 1997) split into 101 streams.
#ifndef TAVIR_MDRANDOM_H
#define TAVIR_MDRANDOM_H

#include <cstdint>
#include <cstdio>

class CmdRandomMach {
public:
    enum { NCOMP = 4, MAXGEN = 100, NSTREAMS = MAXGEN + 1, NSAVED = 100 };
    // How InitGenerator chooses the start of a stream's next segment.
    enum SeedType { InitialSeed = 0, LastSeed = 1, NewSeed = 2 };

    static const int32_t m_a[NCOMP];  // multipliers a_j
    static const int32_t m_m[NCOMP];  // moduli m_j

    // true: GenRanNum uses the minimal standard generator; false: the
    // combined generator with streams.
    bool m_bminstd;

    CmdRandomMach();
    virtual ~CmdRandomMach();

    void InitDefault();
    void Init(long v, long w);
    void Init(int seed);
    void SetInitialSeed(const long s[NCOMP]);
    void SetSeed(int seed);
    void SetSeed(int g, const long s[NCOMP]);
    void InitGenerator(int g, SeedType where);
    void GetState(int g, long s[NCOMP]) const;
    void WriteState(int g) const;
    int GetSeed() const { return m_seed; }
    int Skip();
    double GenVal(int g);
    double GenRanNum(int g);
    static long MultModM(long a, long b, long m);

    // State record: seed, stream count (100), then the four current states
    // of streams 0..99; 32-bit integers in the writer's byte order.
    bool SaveState(FILE* fp) const;
    bool LoadState(FILE* fp, bool swap);

private:
    long m_aw[NCOMP];            // a_j^(2^w) mod m_j: one segment ahead
    long m_avw[NCOMP];           // a_j^(2^(v+w)) mod m_j: one stream ahead
    long m_Ig[NCOMP][NSTREAMS];  // first state of each stream
    long m_Lg[NCOMP][NSTREAMS];  // start of each stream's current segment
    long m_Cg[NCOMP][NSTREAMS];  // current state of each stream
    int32_t m_seed;              // state of the minimal standard generator

    void _setJumps(long v, long w);
    void _setDefaultSeeds();
    double _minstd();
};

#endif
