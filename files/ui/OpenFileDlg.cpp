/*
 * Embeds Qt's own file dialog in a larger dialog that adds a list of reference channels, and
 * decides itself what an accepted name means. The Open button, Enter and a double click meet in
 * AcceptChosen, which tries the name as a wildcard, then as a folder, then as a file. Name changes
 * keep m_ext current, and m_ext decides whether the channel list is enabled and whether a channel
 * in use is asked about. m_path is written once the checks have passed, so a refused attempt
 * leaves it alone.
 */
#include "files/ui/OpenFileDlg.h"

#include "core/Config.h"
#include "core/LogFile.h"
#include "core/ResString.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/FrameworkStrings.h"
#include "platform/ui/Prompts.h"
#include "resources/StringIds.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>

namespace {

// The file dialog as a child widget of the open dialog: its Open (button, Enter, double click)
// and Esc are the open dialog's, so that it never closes on its own.
class EmbeddedFileDialog final : public QFileDialog
{
public:
    explicit EmbeddedFileDialog(QWidget* parent) : QFileDialog(parent, Qt::Widget)
    {
        // A native dialog could not be embedded, and the constructor of COpenFileDlg looks up
        // child widgets that belong to Qt's own dialog.
        setOption(QFileDialog::DontUseNativeDialog);
        // QDialog turns flags without a window type into Qt::Dialog, so the flag passed above has
        // to be set again to make this a child widget.
        setWindowFlags(Qt::Widget);
        setSizeGripEnabled(false);
    }

    std::function<bool()> onAccept; // true: handled
    std::function<void()> onReject;

    void accept() override
    {
        if (!onAccept || !onAccept())
            QFileDialog::accept(); // a folder: entered
    }
    void reject() override
    {
        if (onReject)
            onReject();
    }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Escape) {
            event->ignore(); // the open dialog's Cancel
            return;
        }
        QFileDialog::keyPressEvent(event);
    }
};

bool IsCaptureFileExtension(const std::string& ext)
{
    return ext == "kvx" || ext == "kvb";
}

std::string LowerExtensionOf(const std::string& name)
{
    const std::size_t slash = name.find_last_of('/');
    const std::size_t dot = name.find_last_of('.');
    // A dot before the last slash belongs to a folder: "sub.d/data" has its last dot at 3 and its
    // slash at 5, so there is no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    std::string ext = name.substr(dot + 1);
    // A typed name may be quoted.
    std::erase(ext, '"');
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

} // namespace

COpenFileDlg::COpenFileDlg(bool openFileDialog, std::string defaultExt, std::string fileName,
                           std::uint32_t flags, std::string filter, QWidget* parent)
    : platform::Dialog(IDD, parent), m_defaultExt(std::move(defaultExt)), m_flags(flags)
{
    // ChosenPath puts the dot in itself, so ".txt" is kept as "txt"; otherwise a typed name would
    // end in "..txt".
    if (!m_defaultExt.empty() && m_defaultExt.front() == '.')
        m_defaultExt.erase(0, 1);
    auto* files = new EmbeddedFileDialog(this);
    m_files = files;
    files->setAcceptMode(openFileDialog ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    files->setFileMode(openFileDialog && (m_flags & OFN_FILEMUSTEXIST) ? QFileDialog::ExistingFile
                                                                       : QFileDialog::AnyFile);
    files->setOption(QFileDialog::ReadOnly, false);
    files->setDefaultSuffix(QString::fromStdString(m_defaultExt));
    const QString qtFilter = QString::fromStdString(platform::QtFileFilter(filter));
    if (!qtFilter.isEmpty())
        files->setNameFilters(qtFilter.split(QStringLiteral(";;")));
    if (!fileName.empty())
        files->selectFile(QString::fromStdString(fileName));
    files->onAccept = [this] { return AcceptChosen(); };
    files->onReject = [this] { OnCancel(); };
    // Its own buttons give way to the dialog's.
    if (auto* buttons = files->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox")))
        buttons->hide();
    // Found by Qt's internal object name. When the lookup finds nothing the control is not
    // registered, which is why the handlers below are attached only if Item() returns it.
    if (auto* name = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
        Register(IDC_FILE_NAME, name);
        // The file widget answers a name set while the field has no focus (a script, a test) by
        // selecting the file in its list and writing the list's name back, within the same change:
        // the name set last from outside is the one that came last here.
        connect(name, &QLineEdit::textChanged, this,
                [this](const QString& text) { m_typed = text.toStdString(); });
    }
    if (auto* types = files->findChild<QComboBox*>(QStringLiteral("fileTypeCombo")))
        Register(IDC_FILE_TYPE, types);

    auto* top = new QVBoxLayout(this);
    top->addWidget(files);
    // Template 239 below the file dialog: the label at 68,2 and the combo at 130,0.
    auto* row = new QGridLayout;
    row->setColumnMinimumWidth(0, 68);
    row->addWidget(Add<QLabel>(IDC_DISPLAY_AS_LABEL), 0, 1);
    auto* displayAs = Add<QComboBox>(IDC_DISPLAY_AS);
    displayAs->setMaxVisibleItems(12);
    row->addWidget(displayAs, 0, 2);
    row->setColumnStretch(3, 1);
    top->addLayout(row);
    top->addLayout(ButtonRow({platform::IDOK, platform::IDCANCEL}));

    OnChanged(IDC_DISPLAY_AS, [this] { OnSelChangeDisplayAs(); });
    if (Item(IDC_FILE_NAME))
        OnChanged(IDC_FILE_NAME, [this] { OnFileNameChange(); });
    if (Item(IDC_FILE_TYPE))
        OnChanged(IDC_FILE_TYPE, [this] { OnTypeChange(); });
}

std::string COpenFileDlg::GetFileExt() const
{
    const std::size_t slash = m_path.find_last_of('/');
    const std::size_t dot = m_path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    return m_path.substr(dot + 1);
}

void COpenFileDlg::DoDataExchange(platform::DataExchange& dx)
{
    platform::DDX_CBIndex(dx, IDC_DISPLAY_AS, Selection);
}

bool COpenFileDlg::OnInitDialog()
{
    const CConfig& config = CConfig::Instance();
    {
        // Clearing the combo and adding its first entry change the current index; without the
        // blocker OnSelChangeDisplayAs would write those values over the Selection set by the
        // caller.
        NotifyBlocker quiet(*this);
        auto* combo = Control<QComboBox>(IDC_DISPLAY_AS);
        combo->clear();
        const int count = std::clamp(config.ReferenceChannelCount, 0, CConfig::kMaxReferenceChannels);
        for (int i = 0; i < count; ++i) {
            combo->addItem(QString::fromStdString(
                FormatResString(sid::ReferenceLabel, static_cast<char>(config.FirstReferenceLetter + i))));
            // Row i has to stand for channel i, since Selection is used as a bit number in
            // ReferenceMask. After a failed insertion the loop stops, so that no later channel
            // slips into a lower row.
            if (combo->count() != i + 1) {
                LogPrintf("[258] Insert list box item %d failed -- %s", combo->count() - 1,
                          "the list is full");
                break;
            }
        }
        if (!InitialFolder.empty())
            m_files->setDirectory(QString::fromStdString(InitialFolder));
    }
    const bool focus = platform::Dialog::OnInitDialog();
    // A name given to the constructor was set before the change handler was attached, so the
    // extension is worked out here once.
    m_ext = LowerExtensionOf(ItemText(IDC_FILE_NAME));
    EnableDisplayAs();
    return focus;
}

void COpenFileDlg::OnOK()
{
    // Takes the same way as Enter and a double click in the file widget. The cast holds because
    // the constructor stores an EmbeddedFileDialog, and it is needed because QFileDialog's own
    // accept is protected.
    static_cast<EmbeddedFileDialog*>(m_files)->accept();
}

void COpenFileDlg::OnSelChangeDisplayAs()
{
    // Kept current on each change because OnFileNameOK reads Selection before AcceptChosen runs
    // UpdateData.
    Selection = Control<QComboBox>(IDC_DISPLAY_AS)->currentIndex();
}

void COpenFileDlg::OnFileNameChange()
{
    m_ext = LowerExtensionOf(ItemText(IDC_FILE_NAME));
    EnableDisplayAs();
}

void COpenFileDlg::OnTypeChange()
{
    EnableDisplayAs();
}

void COpenFileDlg::EnableDisplayAs()
{
    const bool enable = !IsCaptureFileExtension(m_ext);
    EnableItem(IDC_DISPLAY_AS_LABEL, enable);
    EnableItem(IDC_DISPLAY_AS, enable);
}

bool COpenFileDlg::OnFileNameOK()
{
    if (IsCaptureFileExtension(m_ext))
        return false;
    // The range test comes first, as a shift by a negative count or by 32 and more is undefined.
    // With a mask of 5, channel 2 tests bit value 4 and is in use, while channel 1 tests 2 and
    // passes without a question.
    if (Selection < 0 || Selection >= 32 || !(ReferenceMask & (1u << Selection)))
        return false;
    const char letter = static_cast<char>(CConfig::Instance().FirstReferenceLetter + Selection);
    const int answer = platform::AfxMessageBox(FormatResString(sid::ReferenceInUse, letter),
                                               platform::MB_YESNO | platform::MB_DEFBUTTON2);
    if (answer == platform::IDYES)
        return false;
    if (QWidget* combo = Item(IDC_DISPLAY_AS))
        combo->setFocus();
    return true;
}

std::string COpenFileDlg::TypedName() const
{
    // The name field is what the user chose: a click in the list writes its name there, while the
    // list's selection may still hold names typed before.
    std::string typed = ItemText(IDC_FILE_NAME);
    // An emptied field stays empty whatever m_typed holds, and an empty m_typed, as with a name
    // set before the signal was connected, leaves the field's text.
    if (!typed.empty() && !m_typed.empty())
        typed = m_typed;
    std::erase(typed, '"');
    return typed;
}

std::string COpenFileDlg::ChosenPath() const
{
    const std::string typed = TypedName();
    if (typed.empty()) {
        const QStringList chosen = m_files->selectedFiles();
        return chosen.isEmpty() ? std::string() : chosen.front().toStdString();
    }
    std::filesystem::path path(typed);
    if (path.is_relative())
        path = std::filesystem::path(m_files->directory().absolutePath().toStdString()) / path;
    std::error_code ec;
    // The extension is added only if nothing of the typed name exists: "wave" with the default
    // "txt" becomes "wave.txt", but an existing folder "wave" keeps its name and can be entered.
    if (path.extension().empty() && !m_defaultExt.empty() && !std::filesystem::exists(path, ec))
        path += "." + m_defaultExt;
    return path.lexically_normal().string();
}

bool COpenFileDlg::ApplyTypedFilter()
{
    const std::string typed = TypedName();
    if (typed.find_first_of("*?") == std::string::npos)
        return false;
    // A folder before the pattern is entered first, as a typed folder name would be.
    std::string pattern = typed;
    if (const std::size_t slash = typed.find_last_of('/'); slash != std::string::npos) {
        std::filesystem::path folder(typed.substr(0, slash + 1));
        if (folder.is_relative())
            folder = std::filesystem::path(m_files->directory().absolutePath().toStdString()) / folder;
        std::error_code ec;
        if (std::filesystem::is_directory(folder, ec))
            m_files->setDirectory(QString::fromStdString(folder.lexically_normal().string()));
        pattern = typed.substr(slash + 1);
    }
    // The list shows what the patterns match until another type is chosen; the type list stays.
    QStringList patterns;
    for (const QString& one : QString::fromStdString(pattern).split(u';', Qt::SkipEmptyParts))
        if (const QString trimmed = one.trimmed(); !trimmed.isEmpty())
            patterns << trimmed;
    if (patterns.isEmpty())
        return false;
    if (auto* model = m_files->findChild<QFileSystemModel*>())
        model->setNameFilters(patterns);
    if (QWidget* name = Item(IDC_FILE_NAME))
        name->setFocus();
    return true;
}

// True tells the file widget to do nothing more, whether the file was taken or refused; false lets
// QFileDialog::accept run, which enters a folder.
bool COpenFileDlg::AcceptChosen()
{
    if (ApplyTypedFilter())
        return true;
    const std::string path = ChosenPath();
    std::error_code ec;
    if (path.empty() || std::filesystem::is_directory(path, ec))
        return false;
    const std::filesystem::path file(path);
    // With OFN_PATHMUSTEXIST alone a new name in an existing folder is accepted; if the folder is
    // missing too, the file cannot exist and the message below appears.
    const bool mustExist =
        (m_flags & OFN_FILEMUSTEXIST) ||
        ((m_flags & OFN_PATHMUSTEXIST) && !std::filesystem::is_directory(file.parent_path(), ec));
    if (mustExist && !std::filesystem::exists(file, ec)) {
        std::string text = Catalog().String(platform::IDS_FILE_NOT_FOUND);
        if (const std::size_t at = text.find("%1"); at != std::string::npos)
            text.replace(at, 2, file.filename().string());
        platform::AfxMessageBox(text, platform::MB_OK | platform::MB_ICONWARNING);
        if (QWidget* name = Item(IDC_FILE_NAME))
            name->setFocus();
        return true;
    }
    // Worked out again from the full path, because ChosenPath may have added the default extension
    // or taken the name from the list: "wave" with the default "kvx" now counts as a capture file.
    m_ext = LowerExtensionOf(path);
    if (OnFileNameOK())
        return true;
    if (!UpdateData(true))
        return true;
    m_path = path;
    EndDialog(platform::IDOK);
    return true;
}
