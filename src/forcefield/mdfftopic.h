// CmdFFTopIC: one internal-coordinate entry of a residue template (an "ic"
// line of a CHARMM topology): four atoms I, J, K, L related by two bond
// lengths, two bond angles and one dihedral, used to place an atom that has
// no coordinates from three that have.
//
// Normal form:   bond 1 = I-J, angle 1 = I-J-K, dihedral I-J-K-L,
//                angle 2 = J-K-L, bond 2 = K-L.
// Improper form (K written with a leading '*'):
//                bond 1 = I-K, angle 1 = I-K-J, the rest as above.
// A value outside its valid range counts as missing and is completed from
// the force field's bond and angle parameters when an atom is placed.
#ifndef TAVIR_MDFFTOPIC_H
#define TAVIR_MDFFTOPIC_H

#include "base/mdpsf_typename.h"

class CmdString;
class CmdXYZCoord;

class CmdFFTopIC
{
public:
    CmdFFTopIC();
    virtual ~CmdFFTopIC();

    // the words of an "ic" line after the keyword: I J K L, then bond 1,
    // angle 1, dihedral, angle 2, bond 2.  A word that is not a number
    // leaves its value as it was (missing after construction).  Always true.
    bool Set(const CmdString& i, const CmdString& j, const CmdString& k, const CmdString& l,
             const CmdString& bond1, const CmdString& angl1, const CmdString& dihe,
             const CmdString& angl2, const CmdString& bond2);
    // all five values within their valid ranges
    bool IsValid() const;
    bool IsImproper() const { return m_nameK.isFirstStar(); }

    // Places p4 at distance d (A) from p3, with angle p2-p3-p4 = theta and
    // dihedral p1-p2-p3-p4 = phi (degrees, IUPAC sign).  False, p4 untouched,
    // when p2 and p3 coincide or p1, p2, p3 lie on one line.
    static bool CalcP4(const CmdXYZCoord& p1, const CmdXYZCoord& p2, const CmdXYZCoord& p3,
                       CmdXYZCoord* p4, double d, double theta, double phi);

    // (atoms of a molecular system are placed with an entry by FitAtomFirst
    // and FitAtomLast of molsys/mdpsf_icplace.h)

    static bool IsValidBond(double b) { return b >= 0.01 && b <= 1000.0; }
    static bool IsValidAngl(double a) { return a >= 10.0 && a <= 180.0; }
    static bool IsValidDihe(double d) { return d >= -380.0 && d <= 360.0; }

    CmdPSF_TypeName m_nameI, m_nameJ, m_nameK, m_nameL;
    double m_bond1;  // A
    double m_bond2;  // A, K-L
    double m_angl1;  // degrees
    double m_angl2;  // degrees, J-K-L
    double m_dihe;   // degrees, I-J-K-L
};

#endif
