// Text measuring for a section: the measuring context of the section's window, or, for a
// section that has no window (yet), a measuring context of its own for as long as this lives.
#pragma once
#include "drawing/DrawDC.h"

class CSection;

class CMeasureContext {
public:
    explicit CMeasureContext(CSection& section);
    ~CMeasureContext();
    CMeasureContext(const CMeasureContext&) = delete;
    CMeasureContext& operator=(const CMeasureContext&) = delete;

    CDrawDC& operator*() const { return *m_pDC; }
    CDrawDC* operator->() const { return m_pDC; }

private:
    CDrawDC* m_pDC = nullptr;
    bool m_bOwned = false;  // made here, destroyed here
};
