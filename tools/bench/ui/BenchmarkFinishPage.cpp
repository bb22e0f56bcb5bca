/*
 * Presents the outcome of a run each time the page is activated. It empties the list and then
 * calls the sheet's ShowResults, which fills the page back through SetSentence and AddRows, so the
 * page needs no knowledge of the benchmark behind it. The report button belongs to the sheet and
 * is shown or hidden here as the page comes and goes.
 */
#include "tools/bench/ui/BenchmarkFinishPage.h"

#include "core/HtmlEscape.h"
#include "core/LogFile.h"
#include "core/ui/WizardArt.h"
#include "platform/ui/Ids.h"
#include "tools/bench/ui/BenchmarkPropSheet.h"

#include <QHeaderView>
#include <QLabel>
#include <QTextEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

CBenchmarkFinishPage::CBenchmarkFinishPage(int templateId, CBenchmarkPropSheet& sheet, const Ids& ids)
    : platform::PropertyPage(templateId), m_wizard(sheet), m_ids(ids)
{
    SetHideHeader(true);
    auto* top = new QVBoxLayout(this);
    auto* title = Add<QLabel>(ids.title);
    title->setWordWrap(true);
    top->addWidget(title);
    auto* sentence = Add<QTextEdit>(ids.sentence);
    sentence->setReadOnly(true);
    sentence->setFrameShape(QFrame::NoFrame);
    sentence->setMaximumHeight(48);
    top->addWidget(sentence);
    auto* list = Add<QTreeWidget>(ids.list);
    list->setRootIsDecorated(false);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setColumnCount(2);
    top->addWidget(list, 1);
}

CBenchmarkFinishPage::~CBenchmarkFinishPage() = default;

bool CBenchmarkFinishPage::OnInitDialog()
{
    Control<QLabel>(m_ids.title)->setFont(WizardTitleFont());
    auto* list = Control<QTreeWidget>(m_ids.list);
    list->setHeaderLabels({"Name", "Value"});
    // Splits the width evenly and gives the second column one pixel more, which covers an odd
    // width: 401 becomes 200 and 201.
    const int half = list->viewport()->width() / 2;
    list->setColumnWidth(0, half);
    list->setColumnWidth(1, half + 1);
    return platform::PropertyPage::OnInitDialog();
}

bool CBenchmarkFinishPage::OnSetActive()
{
    if (!platform::PropertyPage::OnSetActive())
        return false;
    Sheet()->SetWizardButtons(platform::PSWIZB_BACK | platform::PSWIZB_FINISH);
    m_wizard.SetReportButtonVisible(ShowReportButton);
    // Must come before ShowResults, which appends; otherwise a second run's rows would follow
    // those of the first.
    Control<QTreeWidget>(m_ids.list)->clear();
    m_wizard.ShowResults(*this);
    return true;
}

bool CBenchmarkFinishPage::OnKillActive()
{
    // The button sits on the sheet, not on this page, so it would stay visible on the other pages
    // if it were not hidden here.
    m_wizard.SetReportButtonVisible(false);
    return platform::PropertyPage::OnKillActive();
}

int CBenchmarkFinishPage::OnWizardBack()
{
    // Names the page to go to instead of the previous one, because activating the busy page would
    // start another run.
    return m_ids.optionsPage;
}

bool CBenchmarkFinishPage::AddRow(const std::string& name, const std::string& value)
{
    auto* list = Control<QTreeWidget>(m_ids.list);
    const int index = list->topLevelItemCount();
    // Constructing the item with the list as parent appends it and gives the list ownership, so
    // nothing here deletes it.
    auto* item = new QTreeWidgetItem(list, {QString::fromStdString(name), QString::fromStdString(value)});
    if (item == nullptr) {
        LogPrintf("[668] ListCtrl.InsertItem %d failed -- %s", index, name);
        return false;
    }
    return true;
}

bool CBenchmarkFinishPage::AddRows(const std::vector<BenchmarkRow>& rows)
{
    for (const BenchmarkRow& row : rows)
        if (!AddRow(row.name, row.value))
            return false;
    return true;
}

std::string CBenchmarkFinishPage::BoldBrackets(const std::string& text)
{
    const auto open = text.find('[');
    // The search starts after the opening bracket, so a closing one before it is ignored. In "a] b
    // [c] d [e]" the c turns bold, while the first closing bracket and the later pair stay as
    // typed.
    const auto close = open == std::string::npos ? std::string::npos : text.find(']', open + 1);
    // Without a complete pair the whole text is escaped and shown as it is.
    if (close == std::string::npos)
        return HtmlEscape(text);
    // The three pieces are escaped separately, since escaping the joined string would turn the
    // bold tags into visible text.
    return HtmlEscape(text.substr(0, open)) + "<b>" + HtmlEscape(text.substr(open + 1, close - open - 1)) +
           "</b>" + HtmlEscape(text.substr(close + 1));
}

void CBenchmarkFinishPage::SetSentence(const std::string& text)
{
    // Takes plain text; markup in it is displayed literally, because BoldBrackets escapes it.
    Control<QTextEdit>(m_ids.sentence)->setHtml(QString::fromStdString(BoldBrackets(text)));
}
