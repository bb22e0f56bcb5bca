/*
 * Shows a filter's taps as a numbered list beside a chart picture loaded from disk, and exports
 * either of them. The constructor builds the controls, and OnInitDialog fills them from the
 * borrowed tap array and the chart file. Saving runs from OnSave, which asks for a path, through
 * SaveTo, which picks the format from the extension, to opening the written file. Both the list
 * and the text export read the same array, so it must stay valid while the dialog exists.
 */
#include "analysis/ui/FilterChartDlg.h"

#include "core/ErrorText.h"
#include "core/Global.h"
#include "core/LogFile.h"
#include "core/NumberFormat.h"
#include "core/ResString.h"
#include "platform/Format.h"
#include "platform/ui/Prompts.h"
#include "resources/StringIds.h"

#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <system_error>

// A null taps pointer forces the count to zero, so the loops over m_taps never dereference it.
CFilterChartDlg::CFilterChartDlg(std::filesystem::path chartFile, const double* taps, int count,
                                 QWidget* parent)
    : CHtmlHelpDialog(IDD, parent), m_chartFile(std::move(chartFile)), m_taps(taps), m_count(taps ? count : 0)
{
    auto* top = new QVBoxLayout(this);
    auto* body = new QHBoxLayout;
    auto* list = Add<QTreeWidget>(IDC_TAPS);
    list->setRootIsDecorated(false);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setColumnCount(2);
    body->addWidget(list);
    body->addWidget(Add<QLabel>(IDC_CHART));
    top->addLayout(body);
    top->addLayout(ButtonRow({platform::IDOK, IDC_SAVE}));
    OnClicked(IDC_SAVE, [this] { OnSave(); });
}

bool CFilterChartDlg::OnInitDialog()
{
    CHtmlHelpDialog::OnInitDialog();
    auto* list = Control<QTreeWidget>(IDC_TAPS);
    list->setHeaderLabels({"Tap", "Value"});
    // Each column gets half the width left beside a vertical scroll bar, with minimums of 40 and
    // 80 pixels. A 260 pixel viewport with a 16 pixel bar gives 122 each; a 100 pixel one gives 42
    // and 80.
    const int width =
        (list->viewport()->width() - list->style()->pixelMetric(QStyle::PM_ScrollBarExtent)) / 2;
    list->setColumnWidth(0, std::max(width, 40));
    list->setColumnWidth(1, std::max(width, 80));
    QList<QTreeWidgetItem*> rows;
    rows.reserve(m_count);
    // Taps are numbered from 1 on screen. The space flag in the format reserves a sign position,
    // so positive and negative values line up.
    for (int i = 0; i < m_count; ++i)
        rows.append(new QTreeWidgetItem({QString::fromStdString(std::to_string(i + 1)),
                                         QString::fromStdString(platform::Format("% lf", m_taps[i]))}));
    list->addTopLevelItems(rows);

    QImage image;
    // A chart that can't be loaded is only logged; the dialog still opens with its tap list.
    if (!image.load(QString::fromStdString(m_chartFile.string())))
        LogPrintf("[1510] Load %s failed -- %d", m_chartFile.string(), errno);
    else {
        auto* picture = Control<QLabel>(IDC_CHART);
        picture->setPixmap(QPixmap::fromImage(image));
        // Fixing the label to the image's own size keeps the layout from squeezing or stretching
        // it.
        picture->setFixedSize(image.size());
    }
    return true;
}

bool CFilterChartDlg::SaveTo(const std::string& path)
{
    std::string extension = std::filesystem::path(path).extension().string();
    // Lower-casing lets ".BMP" match as well. The lambda takes unsigned char because tolower is
    // undefined for negative char values.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const auto failed = [&path](int error) {
        platform::AfxMessageBox(
            FormatResString(sid::SaveFileFailed, path, ErrorText(static_cast<std::uint32_t>(error))),
            platform::MB_OK | platform::MB_ICONWARNING);
        return false;
    };
    if (extension == ".bmp") {
        std::error_code ec;
        // The error_code overload reports failure through ec instead of throwing, and an existing
        // target is replaced.
        std::filesystem::copy_file(m_chartFile, path, std::filesystem::copy_options::overwrite_existing, ec);
        if (ec) {
            LogPrintf("[1425] Copy file failed -- %u", static_cast<unsigned>(ec.value()));
            return failed(ec.value());
        }
        return true;
    }
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (!file)
        return failed(errno);
    bool ok = true;
    for (int i = 0; i < m_count && ok; ++i)
        ok = std::fputs(platform::Format("%d \t% lf\n", i + 1, m_taps[i]).c_str(), file) >= 0;
    // errno is saved before fclose, which may change it.
    const int error = ok ? 0 : errno;
    // Buffered output may reach the disk only on closing, so a full disk can first show up here.
    // An earlier write error takes precedence and is reported below.
    if (std::fclose(file) != 0 && ok)
        return failed(errno);
    if (!ok)
        return failed(error);
    return true;
}

void CFilterChartDlg::OnSave()
{
    const std::string filter = LoadResString(sid::TextFilesFilter) + "|*.txt;|" +
                               LoadResString(sid::BitmapFilesFilter) + "|*.bmp;|" +
                               LoadResString(sid::AllFilesFilter) + "|*.*||";
    const std::filesystem::path proposed =
        CGlobal::Instance().m_userDataRoot / (FileTimestampText(false) + ".txt");
    const std::optional<std::string> path = platform::GetSaveFilePath(
        this, LoadResString(sid::ExportFilterCoefficients), proposed.string(), filter, "txt");
    // SaveTo has already shown its own message when it fails, so nothing more is reported here.
    if (!path || !SaveTo(*path))
        return;
    // The export is complete by now, so a failure to open it is logged without a message.
    if (!platform::OpenLocalFile(*path))
        LogPrintf("[1426] ShellExecute failed %u -- %s", 0u, ErrorText(static_cast<std::uint32_t>(errno)));
}
