// Parameter entries of the force field: atom types, bonds, angles (with their
// Urey-Bradley term), proper and improper dihedrals, CMAP grids, nonbonded
// types and NBFIX pair overrides.
//
// Every entry keeps the atom-type names as read, the type indices that
// CdaZuro::CheckAndBuild_para resolves from them (-1: no such type, -10: the
// wildcard X), its numbers in the units of a CHARMM parameter file (kcal/mol,
// Angstrom, degrees) and the comment of its source line.  set() parses one
// entry line, format() writes the entry's line of the own parameter text
// format, copyTo() fills the flat record that the force code consumes.
#ifndef TAVIR_DAZURO_RECORDS_H
#define TAVIR_DAZURO_RECORDS_H

#include "base/mdstring.h"
#include "base/mdpsf_typename.h"
#include "numeric/mdcore_termrecords.h"

// Type index of the wildcard name X (dihedral ends, improper middle atoms).
#define DAZURO_WILDTYPE (-10)
// Size of a comment buffer; at most 94 characters of a comment are kept.
#define DAZURO_COMMENTSIZE 96
// Size of the line buffer that format() writes into.
#define DAZURO_LINEBUFSIZE 4096

// Strict number words of parameter and topology files: the whole word must be
// a finite number (an integer for the int form, or a real with an integral
// value).  A word that is not refuses the entry instead of leaving a stale
// value behind.
bool dazuroWordToReal(const CmdString& word, double* v);
bool dazuroWordToInt(const CmdString& word, int* v);

class CdaZuro_AtomType
{
public:
    CdaZuro_AtomType();
    virtual ~CdaZuro_AtomType();

    // own format: name mass real2 int1 int2 element [MASS number]
    bool set(const CmdString& line, const CmdString& comment);
    // words after MASS of a CHARMM topology file: number name mass [element]
    bool setByCharmmTop(const CmdString& line, const CmdString& comment);
    int format(char* buf) const;
    bool isSameType(const char* name) const { return m_name == name; }
    bool HasCharmmID() const { return m_charmmid != DAZURO_NOCHARMMID; }

    // MASS number of a type that did not come from a MASS line.
    static const int DAZURO_NOCHARMMID = -2147483647 - 1;

    double m_mass;      // amu
    double m_real2;     // carried by the own format only; 0 after a MASS line
    int m_int1;         // idem
    int m_int2;         // idem
    int m_charmmid;     // number of the MASS line (numeric type code of CHARMM PSF files)
    bool m_autoid;      // m_charmmid was given by the reader (MASS -1), not by the file
    CmdString m_srcfile;  // the topology file of its MASS line, empty when not read from one
    long m_srcline;       // the line of that file
    CmdPSF_TypeName m_name;
    CmdPSF_TypeName m_element;
    char m_comment[DAZURO_COMMENTSIZE];
};

// E = K (b - b0)^2
class CdaZuro_Bond
{
public:
    CdaZuro_Bond();
    virtual ~CdaZuro_Bond();

    bool set(const CmdString& line, const CmdString& comment);
    int format(char* buf) const;
    void copyTo(tmdcore_type_bond_* rec) const;

    double m_b0;  // A
    double m_k;   // kcal/mol/A^2
    int m_itype1, m_itype2;
    CmdPSF_TypeName m_type1, m_type2;
    char m_comment[DAZURO_COMMENTSIZE];
    // the parameter file and line the entry came from (empty, 0: not from a file)
    CmdString m_srcfile;
    long m_srcline = 0;
};

// E = K (theta - theta0)^2 [+ Kub (S - S0)^2]; type 2 is the vertex.
class CdaZuro_Angl
{
public:
    CdaZuro_Angl();
    virtual ~CdaZuro_Angl();

    bool set(const CmdString& line, const CmdString& comment);
    int format(char* buf) const;
    void copyTo(tmdcore_type_angl_* rec) const;
    void copyTo(tmdcore_type_urey_* rec) const;
    // A Urey-Bradley term exists when its distance is given (absent: -1).
    // The force constant may be negative: CHARMM27 nucleic-acid parameters
    // carry Kub = -40 on P-ON2-P angles.
    bool HasUreyBradley() const { return m_s0 >= 0; }

    double m_theta0;  // degrees
    double m_k;       // kcal/mol/rad^2
    double m_s0;      // Urey-Bradley 1-3 distance, A; -1 when absent
    double m_kub;     // Urey-Bradley force constant, kcal/mol/A^2; -1 when absent
    int m_itype1, m_itype2, m_itype3;
    CmdPSF_TypeName m_type1, m_type2, m_type3;
    char m_comment[DAZURO_COMMENTSIZE];
    // the parameter file and line the entry came from (empty, 0: not from a file)
    CmdString m_srcfile;
    long m_srcline = 0;
};

// One cosine term K (1 + cos(n phi - delta)); consecutive entries of the
// same four types form one multi-term dihedral.
class CdaZuro_Dihe
{
public:
    CdaZuro_Dihe();
    virtual ~CdaZuro_Dihe();

    bool set(const CmdString& line, const CmdString& comment);
    int format(char* buf) const;
    void copyTo(tmdcore_type_dihe_* rec) const;
    bool IsSameType(const CdaZuro_Dihe* o) const;
    bool IsTypeFullMatched(int a, int b, int c, int d) const;
    // X-b-c-X, middle pair in either order
    bool IsTypeWildMatched(int b, int c) const;

    double m_delta;  // degrees
    double m_k;      // kcal/mol
    double m_n;      // multiplicity
    int m_itype1, m_itype2, m_itype3, m_itype4;
    CmdPSF_TypeName m_type1, m_type2, m_type3, m_type4;
    char m_comment[DAZURO_COMMENTSIZE];
    // the parameter file and line the entry came from (empty, 0: not from a file)
    CmdString m_srcfile;
    long m_srcline = 0;
};

// n = 0: K (psi - psi0)^2; otherwise the cosine form.
class CdaZuro_Impr
{
public:
    CdaZuro_Impr();
    virtual ~CdaZuro_Impr();

    bool set(const CmdString& line, const CmdString& comment);
    int format(char* buf) const;
    void copyTo(tmdcore_type_impr_* rec) const;
    bool IsSameType(const CdaZuro_Impr* o) const;
    bool IsTypeFullMatched(int a, int b, int c, int d) const;
    // a-X-X-d, end pair in either order
    bool IsTypeWildMatched(int a, int d) const;

    double m_psi0;  // degrees
    double m_k;     // kcal/mol/rad^2 (harmonic) or kcal/mol
    int m_n;        // multiplicity, 0 = harmonic
    int m_itype1, m_itype2, m_itype3, m_itype4;
    CmdPSF_TypeName m_type1, m_type2, m_type3, m_type4;
    char m_comment[DAZURO_COMMENTSIZE];
    // the parameter file and line the entry came from (empty, 0: not from a file)
    CmdString m_srcfile;
    long m_srcline = 0;
};

// One NONBONDED entry: E_ij = eps_ij [(Rmin_ij/r)^12 - 2 (Rmin_ij/r)^6] with
// eps_ij = sqrt(eps_i eps_j), Rmin_ij = Rmin/2_i + Rmin/2_j; eps is negative
// as CHARMM writes it.
class CdaZuro_Vdw
{
public:
    CdaZuro_Vdw();
    virtual ~CdaZuro_Vdw();

    // CHARMM layout: type ignored eps rmin/2 [ignored eps14 rmin14/2]
    bool set(const CmdString& line, const CmdString& comment);
    // own-format layout as format() writes it: type eps rmin/2 [eps14 rmin14/2]
    bool setTavirFmt(const CmdString& line, const CmdString& comment);
    int format(char* buf) const;
    double GetR14() const { return m_r14 > 0 ? m_r14 : m_r; }
    double GetEps14() const { return m_r14 > 0 ? m_eps14 : m_eps; }
    bool IsSameReguParaValue(const CdaZuro_Vdw* o) const;

    double m_eps;    // kcal/mol (negative)
    double m_r;      // Rmin/2, A
    int m_itype;
    CmdPSF_TypeName m_type;
    char m_comment[DAZURO_COMMENTSIZE];
    // the parameter file and line the entry came from (empty, 0: not from a file)
    CmdString m_srcfile;
    long m_srcline = 0;
    double m_eps14;  // 1-4 well depth; 0 when absent
    double m_r14;    // 1-4 Rmin/2; -1 when absent
};

// One NBFIX entry: the pair's own emin and rmin (a full distance).
class CdaZuro_VdwPair
{
public:
    CdaZuro_VdwPair();
    virtual ~CdaZuro_VdwPair();

    bool set(const CmdString& line, const CmdString& comment);
    int format(char* buf) const;
    // a = -emin rmin^12, b = -2 emin rmin^6; asw and bsw are left as they are
    void copyTo(tmdcore_type_vdwp_* rec) const;
    // the same from the 1-4 values, or from the regular ones when the entry
    // has none (an NBFIX line without 1-4 columns acts on 1-4 pairs too)
    void copyTo(tmdcore_type_vdwp14_* rec) const;
    double GetR14() const { return m_r14 > 0 ? m_r14 : m_r; }
    double GetEps14() const { return m_r14 > 0 ? m_eps14 : m_eps; }

    double m_eps;    // emin, kcal/mol (negative)
    double m_r;      // rmin, A
    int m_itype1, m_itype2;
    CmdPSF_TypeName m_type1, m_type2;
    char m_comment[DAZURO_COMMENTSIZE];
    // the parameter file and line the entry came from (empty, 0: not from a file)
    CmdString m_srcfile;
    long m_srcline = 0;
    double m_eps14;  // 0 when absent
    double m_r14;    // -1 when absent
};

// One CMAP entry: a periodic n x n grid over the two dihedrals of a cross
// term (row index i along the first dihedral, atoms 1-4; column j along the
// second, atoms 5-8; point k stands for -180 + k 360/n degrees), with its
// derivative grids and the bicubic coefficients of every cell.  Derivatives
// are per grid step; the force kernel converts them.
class CdaZuro_Cmap
{
public:
    CdaZuro_Cmap();
    CdaZuro_Cmap(const CdaZuro_Cmap& o);
    CdaZuro_Cmap& operator=(const CdaZuro_Cmap& o);
    virtual ~CdaZuro_Cmap();

    // the whole entry as one text: eight type names, n, n*n values row by row
    bool set(const CmdString& text, const CmdString& comment);
    // the entry in the own parameter format (several lines, the last one
    // without its line end); buf is scratch of DAZURO_LINEBUFSIZE bytes
    CmdString format(char* buf) const;
    void BuildDerivativeMat();
    void copyTo(tmdcore_type_cmap_* rec) const;

    double m_v[TAVIR_CMAP_MAXCELLS];        // values, kcal/mol; V(i,j) = m_v[i*n + j]
    double m_dvdi[TAVIR_CMAP_MAXCELLS];     // dV/di per grid step
    double m_dvdj[TAVIR_CMAP_MAXCELLS];     // dV/dj per grid step
    double m_d2vdidj[TAVIR_CMAP_MAXCELLS];  // d2V/didj per grid step squared
    double m_coef[TAVIR_CMAP_MAXCELLS * 16];  // cell i*n + j: c[4k + l] multiplies t1^k t2^l
    int m_n;                                // grid points per dihedral, 2 to 32
    int m_itypes[8];
    CmdPSF_TypeName m_types[8];
    char m_comment[DAZURO_COMMENTSIZE];
    // the parameter file and line the entry came from (empty, 0: not from a file)
    CmdString m_srcfile;
    long m_srcline = 0;
};

#endif
