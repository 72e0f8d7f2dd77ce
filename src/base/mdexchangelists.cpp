#include "base/mdexchangelists.h"

#include <algorithm>

#include "base/mpiutility.h"

void CmdExchangeLists::Allocate(int P)
{
    for (std::vector<int>* v : {&m_nrecvatoms, &m_recvatomlistIs, &m_nsendatoms, &m_sendatomlistIs})
        v->assign((size_t)std::max(P, 0), 0);
    m_nrecvtotal = m_nsendtotal = 0;
}

void CmdExchangeLists::Clear()
{
    for (std::vector<int>* v : {&m_nrecvatoms, &m_recvatomlistIs, &m_nsendatoms, &m_sendatomlistIs})
        std::fill(v->begin(), v->end(), 0);
    m_nrecvtotal = m_nsendtotal = 0;
}

void CmdExchangeLists::SetStarts()
{
    int r = 0, s = 0;
    for (size_t j = 0; j < m_nrecvatoms.size(); j++) {
        m_recvatomlistIs[j] = r;
        m_sendatomlistIs[j] = s;
        r += m_nrecvatoms[j];
        s += m_nsendatoms[j];
    }
    m_nrecvtotal = r;
    m_nsendtotal = s;
}

namespace {

void grow(std::vector<int>& v, long n)
{
    if ((long)v.size() < n) v.resize((size_t)(1.2 * (double)n) + 1);
}

}  // namespace

void CmdExchangeLists::GrowRecv(long n) { grow(m_recvatomslist, n); }

void CmdExchangeLists::GrowSend(long n) { grow(m_sendatomslist, n); }

bool CmdExchangeLists::AgreeFromRecv()
{
    if (!CmpiUtility::MpiAlltoAll(m_nrecvatoms.data(), m_nsendatoms.data(), 1)) return false;
    SetStarts();
    GrowRecv(std::max(m_nrecvtotal, 1));
    GrowSend(std::max(m_nsendtotal, 1));
    return CmpiUtility::MpiAlltoAllv(m_recvatomslist.data(), m_nrecvatoms.data(), m_recvatomlistIs.data(),
                                     m_sendatomslist.data(), m_nsendatoms.data(), m_sendatomlistIs.data());
}

bool CmdExchangeLists::AgreeFromSend()
{
    if (!CmpiUtility::MpiAlltoAll(m_nsendatoms.data(), m_nrecvatoms.data(), 1)) return false;
    SetStarts();
    GrowRecv(std::max(m_nrecvtotal, 1));
    GrowSend(std::max(m_nsendtotal, 1));
    return CmpiUtility::MpiAlltoAllv(m_sendatomslist.data(), m_nsendatoms.data(), m_sendatomlistIs.data(),
                                     m_recvatomslist.data(), m_nrecvatoms.data(), m_recvatomlistIs.data());
}
