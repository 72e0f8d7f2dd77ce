// The energy-term table.
#include "engine/mdenergyterms.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "base/mpiutility.h"

namespace {

void store(char* dst, const char* src)
{
    // A null source is stored as empty text. strncpy writes no terminator when the source fills
    // its limit, so the next line sets the last byte itself.
    std::strncpy(dst, src ? src : "", CmdEnergyTerm::TEXTLEN - 1);
    dst[CmdEnergyTerm::TEXTLEN - 1] = '\0';
}

// text compared as it would be stored (cut to 23 characters), case ignored
bool sameText(const char* stored, const char* text)
{
    // Without the same cut, a text of 24 or more characters would never match the entry it was
    // stored under.
    char cut[CmdEnergyTerm::TEXTLEN];
    store(cut, text);
    return strcasecmp(stored, cut) == 0;
}

}  // namespace

CmdEnergyTerm::CmdEnergyTerm() : m_value(0.0)
{
    store(m_type, "unknown");
    store(m_name, "user");
}

CmdEnergyTerm::CmdEnergyTerm(const char* type, const char* name, double value) : m_value(value)
{
    store(m_type, type);
    store(m_name, name);
}

CmdEnergyTerm::~CmdEnergyTerm() {}

bool CmdEnergyTerm::IsType(const char* text) const { return sameText(m_type, text); }

bool CmdEnergyTerm::IsName(const char* text) const { return sameText(m_name, text); }

int CmdEnergyTerm::GetLenName() const { return (int)std::strlen(m_name); }

int CmdEnergyTerm::GetLenValue() const
{
    // 250 goes 250, 25, 2.5, 0.25 in three steps and gives 4; a NaN fails the first comparison and
    // gives 1, a positive infinity runs to 400.
    int n = 1;
    // 330 steps take any finite double below 1; the bound also stops an
    // infinity or a NaN
    for (double v = m_value; v > 1.0 && n < 400; v *= 0.1) n++;
    return n;
}

CmdEnergyTerms::CmdEnergyTerms() {}

CmdEnergyTerms::~CmdEnergyTerms() {}

void CmdEnergyTerms::AddTerm(const char* type, const char* name, double value)
{
    // Only the first match is replaced. Duplicates made through AppendTerm keep their values and
    // still count in the sums.
    for (CmdEnergyTerm& t : m_terms)
        if (t.IsType(type) && t.IsName(name)) {
            t.m_value = value;
            return;
        }
    AppendTerm(type, name, value);
}

void CmdEnergyTerms::AppendTerm(const char* type, const char* name, double value)
{
    m_terms.emplace_back(type, name, value);
}

double CmdEnergyTerms::GetEnergyByType(const char* type) const
{
    double s = 0.0;
    for (const CmdEnergyTerm& t : m_terms)
        if (t.IsType(type)) s += t.m_value;
    return s;
}

double CmdEnergyTerms::GerEnergyByname(const char* name) const
{
    double s = 0.0;
    for (const CmdEnergyTerm& t : m_terms)
        if (t.IsName(name)) s += t.m_value;
    return s;
}

void CmdEnergyTerms::Reset()
{
    for (CmdEnergyTerm& t : m_terms) t.m_value = 0.0;
}

void CmdEnergyTerms::clear() { m_terms.clear(); }

void CmdEnergyTerms::print(FILE* fp) const
{
    if (!fp || !CmpiUtility::IsOutputEnable()) return;
    // The widest name and value set one format for the whole table, so the columns line up.
    int w = 0, d = 0;
    for (const CmdEnergyTerm& t : m_terms) {
        w = std::max(w, t.GetLenName());
        d = std::max(d, t.GetLenValue());
    }
    char fmt[48];
    // The 7 covers the point and six decimals: w = 5 and d = 4 build "%5s= %11.6f". Larger values,
    // infinity included, switch every entry to exponent form.
    if (d <= 15)
        snprintf(fmt, sizeof(fmt), "%%%ds= %%%d.6f", w, d + 7);
    else
        snprintf(fmt, sizeof(fmt), "%%%ds= %%14.6e", w);
    for (size_t k = 0; k < m_terms.size(); k++) {
        fprintf(fp, fmt, m_terms[k].m_name, m_terms[k].m_value);
        // The last entry gets no separator, so a full row of four is not followed by a blank line.
        if (k + 1 < m_terms.size()) fprintf(fp, (k + 1) % 4 == 0 ? "\n" : "  ");
    }
    fprintf(fp, "\n");
}
