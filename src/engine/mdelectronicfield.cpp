// External electric field record.
#include "engine/mdelectronicfield.h"

#include <cmath>

#include "base/mdsysutility.h"

CmdElectronicField::CmdElectronicField() : m_len_buff(1.0), m_voltage(0.0) {}

CmdElectronicField::~CmdElectronicField() {}

void CmdElectronicField::Init(const CmdXYZCoord& start, const CmdXYZCoord& end, double lenbuff,
                              double voltage)
{
    m_pos_start = start;
    m_pos_end = end;
    m_len_buff = lenbuff;
    m_voltage = voltage;
    if (lenbuff > 1e-10) {
        CmdXYZCoord u = end - start;
        const double len = std::sqrt(u.Dot(u));
        // a field of zero length has no axis; its buffer points are moot
        if (len > 0.0) u *= 1.0 / len;
        CmdXYZCoord b = u;
        b *= lenbuff;
        m_pos_bufstart = start + b;
        m_pos_bufend = end - b;
    }
}

bool CmdElectronicField::IsOk() const { return std::fabs(m_voltage) > 1e-10; }

void CmdElectronicField::Print() const
{
    CsysUtility::logp("External electronic field: %gV\n", m_voltage);
    CsysUtility::logp("  start from (%g,%g,%g) to (%g,%g,%g) with %g buffer at terminals\n",
                      m_pos_start.x, m_pos_start.y, m_pos_start.z, m_pos_end.x, m_pos_end.y,
                      m_pos_end.z, m_len_buff);
}
