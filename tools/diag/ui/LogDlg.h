#pragma once

#include "platform/ui/Dialog.h"

#include <QSize>
#include <cstdint>

class CGripperCtrl;
class CLogView;
class CWindowPos;
class QResizeEvent;
class QShowEvent;

// The modeless "KorvelDSO Log" window: the program log live while it is open, each line's time
// stamp in grey and numbered failure lines in blue. The main window hands it the lines the log
// mirror posts (AppendText, UI thread only). The window is resized by hand: the text grows with
// the window, the buttons keep their size and follow the right edge; it never gets smaller than
// it was created.
//
// The main window keeps one instance (Create); closing it stores the position and size and
// destroys the window, which announces template 284.
class CLogDlg : public platform::Dialog
{
    Q_OBJECT
public:
    enum
    {
        IDD = 284
    };
    static constexpr int IDC_TEXT = 1912;
    static constexpr int IDC_CLEAR = 1913;
    static constexpr int IDC_VIEW = 1914;
    // The kinds of AppendText: the wParam of the mirror's message.
    static constexpr std::uintptr_t kMessagePart = 0;
    static constexpr std::uintptr_t kStampPart = 1;

    explicit CLogDlg(QWidget* parent = nullptr);
    ~CLogDlg() override;

    CWindowPos* m_pWindowPos = nullptr;
    // The setting LogWindowSize (width, height), or null.
    std::int32_t* m_pWindowSize = nullptr;

    // Kind 1 grey, kind 0 blue when it begins with "[", else the view's own colour.
    void AppendText(std::uintptr_t kind, const QString& text);
    CLogView* View() const;
    QSize InitialSize() const { return m_initial; }
    void Close(int result);

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void PlaceChildren(int dx, int dy);

    QSize m_initial;
    QSize m_last;
    CGripperCtrl* m_gripper = nullptr;
    bool m_restored = false;
};
