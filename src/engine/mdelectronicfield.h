// CmdElectronicField: an external electric field between a start and an end
// point, with a voltage across them and optional buffer zones at both ends in
// which the field fades to zero.  The run-control parameters hold three of
// them; they travel with the run-control block of the system setup file.
//
// Only the record and its small operations live here; the energy and force
// of a field on the engine's atoms belong to the engine.
#ifndef TAVIR_MDELECTRONICFIELD_H
#define TAVIR_MDELECTRONICFIELD_H

#include "numeric/mdxyzcoord.h"

class CmdElectronicField {
public:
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

    CmdXYZCoord m_pos_start;     // start point, Angstrom
    CmdXYZCoord m_pos_end;       // end point, Angstrom
    double m_len_buff;           // buffer length at each end, Angstrom (none when <= 1e-10)
    double m_voltage;            // voltage between start and end, V
    CmdXYZCoord m_pos_bufstart;  // inner end of the start buffer
    CmdXYZCoord m_pos_bufend;    // inner end of the end buffer
};

#endif
