#pragma once

#include "display/ui/MeterPage.h"
#include "display/ui/ScopePage.h"
#include "display/ui/SpectrumPage.h"
#include "platform/ui/PropertySheet.h"

#include <cstdint>

class CWindowPos;

// The "Configure View" sheet: one page per view of the canvas (scope, spectrum, meter), in
// that order. Modeless, one per main window, announced as 2320 when it closes. Apply and OK
// act on the active page alone: its values are stored and the main window is sent
// WM_DSO_CANVAS_UPDATE (32964) with the page's change bits, on which it redraws or, for a new
// FFT length, reopens the board system. Cancel applies nothing.
class CViewPropSheet : public platform::PropertySheet
{
    Q_OBJECT
public:
    enum
    {
        IDD = 2320 // the caption's string id, announced on closing
    };

    // firstPage: 0 scope, 1 spectrum, 2 meter (a ViewMode).
    CViewPropSheet(std::uint32_t captionId, QWidget* parent, int firstPage);
    ~CViewPropSheet() override;

    // Stores and applies the active page; false when its data failed a check (the page stays
    // as it is, nothing stored or sent). The sheet may be closed by the main window's
    // handling of what it sends (a reopen of the board system closes it, deferred).
    bool ApplyActivePage();

    CScopePage& ScopePage() { return m_scopePage; }
    CSpectrumPage& SpectrumPage() { return m_spectrumPage; }
    CMeterPage& MeterPage() { return m_meterPage; }

    CWindowPos* m_pWindowPos = nullptr;
    // The change bits of the last apply (what the main window was sent).
    std::uint32_t LastChangeBits = 0;

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    bool OnHelpInfo() override;

private:
    CScopePage m_scopePage;
    CSpectrumPage m_spectrumPage;
    CMeterPage m_meterPage;
};
