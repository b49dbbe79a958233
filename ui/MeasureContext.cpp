/*
 * Borrows the section's measuring DC, or creates one that it destroys itself.
 */
#include "ui/MeasureContext.h"

#include "ui/Section.h"

CMeasureContext::CMeasureContext(CSection& section) : m_pDC(section.GetMeasureDC())
{
    if (!m_pDC) {
        m_pDC = KRDC_CreateDC(nullptr, nullptr, false);
        m_bOwned = true;
    }
}

CMeasureContext::~CMeasureContext()
{
    if (m_bOwned)
        KRDC_DestroyDC(m_pDC);
}
