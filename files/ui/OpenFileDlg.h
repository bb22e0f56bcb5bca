#pragma once

#include "platform/ui/Dialog.h"

#include <cstdint>
#include <string>

class QFileDialog;

// File > Open's chooser: the file dialog (non-native, embedded) with one row below it, "Display
// &as:", the reference channel a waveform file goes into. The row is disabled while the name
// ends in ".kvx" or ".kvb" (capture files go to the boards' buffers). Choosing a reference that
// is in use asks first; No keeps the dialog open on the row. A typed wildcard filters the list.
// The caller sets the initial folder, the selection and the in-use mask, runs DoModal and reads
// GetPathName and Selection after OK.
class COpenFileDlg : public platform::Dialog
{
    Q_OBJECT
public:
    enum
    {
        IDD = 239
    };
    static constexpr int IDC_DISPLAY_AS = 1297;
    static constexpr int IDC_DISPLAY_AS_LABEL = 1298;
    // The file dialog's own name field and type list.
    static constexpr int IDC_FILE_NAME = 1152;
    static constexpr int IDC_FILE_TYPE = 1136;

    static constexpr std::uint32_t OFN_HIDEREADONLY = 0x4;
    static constexpr std::uint32_t OFN_PATHMUSTEXIST = 0x800;
    static constexpr std::uint32_t OFN_FILEMUSTEXIST = 0x1000;

    // filter: "text|pattern|...||"; the first filter is shown. defaultExt without the dot is
    // added to a typed name without an extension.
    COpenFileDlg(bool openFileDialog, std::string defaultExt, std::string fileName, std::uint32_t flags,
                 std::string filter, QWidget* parent = nullptr);

    std::string InitialFolder;
    // Bit i: reference channel i is enabled and holds a waveform.
    std::uint32_t ReferenceMask = 0;
    // The chosen reference channel (index in the "Display as" list).
    std::int32_t Selection = 0;

    // After OK: the chosen file's full path, and its extension as typed (without the dot).
    std::string GetPathName() const { return m_path; }
    std::string GetFileExt() const;

    QFileDialog* FileWidget() const { return m_files; }

protected:
    void DoDataExchange(platform::DataExchange& dx) override;
    bool OnInitDialog() override;
    void OnOK() override;

private:
    void OnSelChangeDisplayAs();
    void OnFileNameChange();
    void OnTypeChange();
    // Before the dialog accepts the chosen file: true keeps it open.
    bool OnFileNameOK();
    // The file widget's Open: a folder is entered, a missing file is named, a file is checked and
    // taken. True when handled here.
    bool AcceptChosen();
    // A name with a wildcard ("*.txt", "sub/*.kv?", several joined by ';'): the list's filter, the
    // folder before it entered. True when the name was one.
    bool ApplyTypedFilter();
    void EnableDisplayAs();
    std::string ChosenPath() const;
    // The name field's text without quotes.
    std::string TypedName() const;

    QFileDialog* m_files = nullptr;
    std::string m_defaultExt;
    std::uint32_t m_flags;
    std::string m_ext;   // of the name entered, lower case
    std::string m_typed; // the name field's text as last set
    std::string m_path;
};
