#pragma once

#include "core/ui/HtmlHelpDialog.h"

#include <QTimer>

#include <cstdint>
#include <functional>
#include <string>

class CWindowPos;
class QResizeEvent;

// "Browse File": steps through the acquisitions of a binary capture file and the records of the
// shown acquisition, and animates the display forwards or backwards by an increment of records,
// once or repeatedly. Counts and positions are 64-bit: records per acquisition times
// acquisitions of a long streamed file pass 32 bits.
//
// The caller sets the file, the view settings, where wanted the start position, the saved window
// position and the start-animating flag, and the engine's two requests; after IDOK it reads the
// view settings back. The dialog shows nothing itself: every step asks for a load or a record.
class CViewDlg : public CHtmlHelpDialog
{
    Q_OBJECT
public:
    enum
    {
        IDD = 189
    };
    static constexpr int IDC_FIRST_RECORD = 1327;
    static constexpr int IDC_PREVIOUS_RECORD = 1328;
    static constexpr int IDC_NEXT_RECORD = 1329;
    static constexpr int IDC_LAST_RECORD = 1330;
    static constexpr int IDC_RECORD = 1331;
    static constexpr int IDC_RECORD_SPIN = 1332;
    static constexpr int IDC_DELAY = 1334;
    static constexpr int IDC_DELAY_SPIN = 1335;
    static constexpr int IDC_REPEAT = 1336;
    static constexpr int IDC_REVERSE = 1337;
    static constexpr int IDC_FORWARD = 1338;
    static constexpr int IDC_STOP = 1339;
    static constexpr int IDC_ACQUISITION = 1340;
    static constexpr int IDC_ACQUISITION_SPIN = 1341;
    static constexpr int IDC_ACQUISITION_COUNT = 1342;
    static constexpr int IDC_FIRST_ACQUISITION = 1343;
    static constexpr int IDC_PREVIOUS_ACQUISITION = 1344;
    static constexpr int IDC_NEXT_ACQUISITION = 1345;
    static constexpr int IDC_LAST_ACQUISITION = 1346;
    static constexpr int IDC_RECORD_COUNT = 1347;
    static constexpr int IDC_INCREMENT_SPIN = 1348;
    static constexpr int IDC_FILE = 1519;
    static constexpr int IDC_INCREMENT = 1917;

    // Loads acquisition of the file and shows its record (both 0-based).
    using LoadAcquisitionFn =
        std::function<void(const std::string& path, std::int64_t acquisition, std::int64_t record)>;
    // Shows another record (0-based) of the loaded acquisition.
    using ShowRecordFn = std::function<void(std::int64_t record)>;

    explicit CViewDlg(QWidget* parent = nullptr);
    ~CViewDlg() override;

    // Before DoModal. Counts below 1 count as 1.
    void SetFile(const std::string& path, std::int64_t recordsPerAcquisition, std::int64_t acquisitions);
    void SetViewSettings(bool repeat, std::int32_t delay_ms, std::int32_t increment_records);
    // 1-based; default acquisition 1, record 1.
    void SetStartPosition(std::int64_t acquisition, std::int64_t record);
    // The saved position entry ("ViewDlg"); null: centred and not stored.
    void SetWindowPosition(CWindowPos* position) { m_windowPosition = position; }
    // Starts stepping forward as soon as the dialog shows.
    void SetStartAnimating(bool animate) { m_startAnimating = animate; }
    void SetEngine(LoadAcquisitionFn load, ShowRecordFn show);

    // The view settings, as taken by OK.
    bool Repeat() const { return m_repeat != 0; }
    std::int32_t Delay_ms() const { return m_delay; }
    std::int32_t Increment_records() const { return m_increment; }

    // The shown position (1-based) and the animation state.
    std::int64_t CurrentAcquisition() const { return m_acquisition; }
    std::int64_t CurrentRecord() const { return m_record; }
    std::int64_t RecordTotal() const { return m_recordsPerAcquisition * m_acquisitions; }
    bool Animating() const { return m_timer.isActive(); }
    bool Forward() const { return m_forward; }

    // One step of the animation (the timer's expiry).
    void OnTimer();

protected:
    void DoDataExchange(platform::DataExchange& dx) override;
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void OnChangeAcquisition();
    void OnChangeRecord();
    // The change of either edit: the value is checked against 1..count and, when new, stored
    // and shown.
    void OnChangePosition(int editId, std::int64_t& current, std::int64_t count, bool acquisition);
    // The first, previous, next and last buttons of either row: writes target into the edit.
    void StepTo(int buttonId, int editId, std::int64_t target, std::int64_t current, std::int64_t count);
    void OnFirstAcquisition();
    void OnPreviousAcquisition();
    void OnNextAcquisition();
    void OnLastAcquisition();
    void OnFirstRecord();
    void OnPreviousRecord();
    void OnNextRecord();
    void OnLastRecord();
    void OnForward();
    void OnReverse();
    void StartAnimation(bool forward);
    void OnStop();
    void StopTimer();
    void UpdateControls();
    void SetEditNumber(int editId, std::int64_t value);
    void ShowPath();
    void Focus(int id);

    std::string m_path;
    std::int64_t m_recordsPerAcquisition = 1;
    std::int64_t m_acquisitions = 1;
    std::int64_t m_acquisition = 1;
    std::int64_t m_record = 1;
    std::int32_t m_delay = 200;
    std::int32_t m_repeat = 0;
    std::int32_t m_increment = 1;
    CWindowPos* m_windowPosition = nullptr;
    bool m_startAnimating = false;
    bool m_forward = true;
    QTimer m_timer;
    LoadAcquisitionFn m_load;
    ShowRecordFn m_show;
};
