// CmdElectronicField: an external electric field between a start and an end
// point, with a voltage across them and optional buffer zones at both ends in
// which the field fades to zero.  The run-control parameters hold three of
// them; they travel with the run-control block of the system setup file.
//
// The field acts on every charge through its place along the axis (the line
// from start to end, unit vector u, length L).  With F = 23.060550065009178
// V / eps (kcal/mol per e), b the buffer length and f = b/L (0 without a
// buffer), the energy of a charge q whose projection lies at distance s from
// the start point along the axis is
//   before the start point     F q f/2
//   start buffer (s < b)       F q f/2 (1 + (s/b)^2)
//   middle                     F q s/L
//   end buffer (s > L - b)     F q (1 - f/2 (1 + ((L-s)/b)^2))
//   beyond the end point       F q (1 - f/2)
// continuous everywhere, so a positive voltage pushes positive charges from
// the end towards the start.  Regions are told apart by one coordinate: the
// first of x, y, z along which start and end differ by more than 1e-10.
#ifndef TAVIR_MDELECTRONICFIELD_H
#define TAVIR_MDELECTRONICFIELD_H

#include "numeric/mdxyzcoord.h"

class CmdCtrlPara;

class CmdElectronicField {
public:
    // kcal/mol per e and volt
    static constexpr double kKcalPerVolt = 23.060550065009178;

    CmdElectronicField();
    virtual ~CmdElectronicField();

    // Stores the four defining values (Angstrom, Angstrom, Angstrom, volts).
    // The inner buffer points are recomputed only when the buffer length is
    // above 1e-10; otherwise they are not used and keep their old values.
    void Init(const CmdXYZCoord& start, const CmdXYZCoord& end, double lenbuff, double voltage);

    // The field takes part in the energy only with a voltage above 1e-10 V.
    bool IsOk() const;

    // Logs the voltage, the two end points and the buffer length.
    void Print() const;

    // Region of a point, judged by its coordinate along the deciding axis (a
    // point off the axis is judged as it stands; doForce passes projections):
    // 1 before the start point, 3 in the start buffer, 4 in the end buffer
    // or beyond the end point, 0 in the middle.
    int GetPosition(const CmdXYZCoord& p) const;

    // Energy (kcal/mol) of the charges q[i] (e) at x[3i..3i+2] (Angstrom)
    // for i in [begin, end); adds dE/dx (kcal/mol/A) into grad[3i..3i+2].
    // eps is the dielectric constant.  A field of zero length gives 0.
    double doForce(const double* x, const double* q, double* grad, int begin, int end, double eps) const;

    // Energy of a unit charge at p (kcal/mol per e) and, when grad is
    // given, its gradient (kcal/mol/A per e).
    double PotentialAt(const CmdXYZCoord& p, double eps, CmdXYZCoord* grad) const;

    CmdXYZCoord m_pos_start;     // start point, Angstrom
    CmdXYZCoord m_pos_end;       // end point, Angstrom
    double m_len_buff;           // buffer length at each end, Angstrom (none when <= 1e-10)
    double m_voltage;            // voltage between start and end, V
    CmdXYZCoord m_pos_bufstart;  // inner end of the start buffer
    CmdXYZCoord m_pos_bufend;    // inner end of the end buffer
};

// The external fields' share of one energy evaluation: the energy of every
// active field of cp (in the order 0, 1, 2) over the atoms [begin, end) of
// the engine's arrays, its gradient added into grad.  *present is set when
// at least one field is active (the energy slot is then shown), else left.
// A run of several processes passes each process's own atom range, so that
// the sum of the energies over the processes counts every atom once.
double DoExternalFields(const CmdCtrlPara& cp, const double* x, const double* q, double* grad, int begin,
                        int end, bool* present);

#endif
