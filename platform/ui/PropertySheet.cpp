/*
 * Runs several pages in one dialog, as tabs or as a wizard. A page's index is the same in m_pages,
 * the stack and the tab bar, and m_active holds the shown one or -1. Tabs, wizard buttons and
 * start-up all lead to Activate, which creates a page on first use, asks its OnSetActive and hands
 * over to Show. Before a move the current page's OnKillActive stores its data and may refuse. OK
 * and Apply then run ApplyAll over the created pages. The pages belong to the caller, so the
 * destructor detaches them.
 */
#include "platform/ui/PropertySheet.h"

#include "platform/ui/FrameworkStrings.h"

#include <QBoxLayout>
#include <algorithm>
#include <iterator>
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTabBar>

namespace platform {

namespace {

struct SheetButton
{
    int id;
    std::uint32_t text;
};

// This is also the order in the row, from left to right. The constructor makes all of them;
// OnInitDialog and SetWizardButtons decide which ones show.
constexpr SheetButton kButtons[] = {
    {ID_WIZBACK, IDS_SHEET_BACK}, {ID_WIZNEXT, IDS_SHEET_NEXT}, {ID_WIZFINISH, IDS_SHEET_FINISH},
    {IDOK, IDS_SHEET_OK},         {IDCANCEL, IDS_SHEET_CANCEL}, {ID_APPLY_NOW, IDS_SHEET_APPLY},
    {ID_HELP, IDS_SHEET_HELP},
};

} // namespace

PropertySheet::PropertySheet(std::string caption, QWidget* parent, int startPage, int id,
                             const TextCatalog& texts)
    : Dialog(id, parent, texts), m_tabs(new QTabBar(this)), m_stack(new QStackedWidget(this)),
      m_header(new QFrame(this)), m_headerTitle(new QLabel(m_header)), m_headerSubtitle(new QLabel(m_header)),
      m_headerBitmap(new QLabel(m_header)), m_watermark(new QLabel(this)), m_startPage(startPage)
{
    if (!caption.empty())
        setWindowTitle(QString::fromStdString(caption));
    auto* top = new QVBoxLayout(this);
    top->addWidget(m_tabs);
    {
        // The wizard's header strip: bold title, indented subtitle, the header bitmap right.
        auto* strip = new QHBoxLayout(m_header);
        auto* texts = new QVBoxLayout;
        QFont bold = m_headerTitle->font();
        bold.setBold(true);
        m_headerTitle->setFont(bold);
        texts->addWidget(m_headerTitle);
        m_headerSubtitle->setIndent(16);
        texts->addWidget(m_headerSubtitle);
        strip->addLayout(texts, 1);
        strip->addWidget(m_headerBitmap);
        static_cast<QFrame*>(m_header)->setFrameShape(QFrame::StyledPanel);
        m_header->setAutoFillBackground(true);
        m_header->setBackgroundRole(QPalette::Base);
        m_header->hide();
    }
    top->addWidget(m_header);
    auto* body = new QHBoxLayout;
    m_watermark->hide();
    body->addWidget(m_watermark);
    body->addWidget(m_stack, 1);
    top->addLayout(body, 1);
    auto* row = new QHBoxLayout;
    m_buttonRow = row;
    row->addStretch(1);
    for (const SheetButton& b : kButtons) {
        QPushButton* button = AddButton(b.id);
        // Only a button that has no text yet gets one, from the sheet's own catalog first and from
        // the program's texts if that has none.
        if (button->text().isEmpty()) {
            const char* text = Catalog().FindString(b.text);
            button->setText(QString::fromUtf8(text ? text : ProgramTexts().String(b.text).c_str()));
        }
        row->addWidget(button);
    }
    top->addLayout(row);
    connect(m_tabs, &QTabBar::currentChanged, this, [this](int index) { TabClicked(index); });
    // The message carries a position in kIds, not a button id: 0 presses Back and 3 presses OK.
    // Positions past the end are ignored.
    OnMessage(PSM_PRESSBUTTON, [this](uintptr_t button, intptr_t) {
        static constexpr int kIds[] = {ID_WIZBACK, ID_WIZNEXT, ID_WIZFINISH, IDOK, ID_APPLY_NOW, IDCANCEL};
        if (button < std::size(kIds))
            PressButton(kIds[button]);
        return intptr_t{0};
    });
}

PropertySheet::~PropertySheet()
{
    // The pages belong to someone else: take them out before the widgets are torn down.
    for (auto& page : m_pages) {
        if (!page)
            continue;
        // Clears the page's link first, so that its own destructor does not call Forget on a sheet
        // that is gone.
        page->Attach(nullptr);
        m_stack->removeWidget(page);
        // removeWidget leaves the page a child of the stack, and Qt deletes children with their
        // parent; without this the caller's page would be deleted here.
        page->setParent(nullptr);
    }
}

void PropertySheet::AddPage(PropertyPage* page)
{
    page->Attach(this);
    m_pages.emplace_back(page);
    m_stack->addWidget(page);
    // The first tab added becomes current and emits currentChanged, which would activate a page
    // before the sheet is opened.
    const QSignalBlocker blocker(m_tabs);
    m_tabs->addTab(QString::fromStdString(page->Caption()));
}

PropertyPage* PropertySheet::GetPage(int index) const
{
    return index >= 0 && index < GetPageCount() ? m_pages[static_cast<std::size_t>(index)].data() : nullptr;
}

int PropertySheet::GetPageIndex(const PropertyPage* page) const
{
    for (int i = 0; i < GetPageCount(); ++i)
        if (m_pages[static_cast<std::size_t>(i)] == page)
            return i;
    return -1;
}

// Called from a page's destructor. The tabs are blocked because removing one can change the
// current tab and would start a page change.
void PropertySheet::Forget(PropertyPage* page)
{
    const int index = GetPageIndex(page);
    if (index < 0)
        return;
    m_pages.erase(m_pages.begin() + index);
    const QSignalBlocker blocker(m_tabs);
    m_tabs->removeTab(index);
    // Keeps m_active on the same page: with page 2 active, removing page 0 makes it 1. Removing
    // the active page itself leaves none active.
    if (m_active == index)
        m_active = -1;
    else if (m_active > index)
        --m_active;
}

bool PropertySheet::OnInitDialog()
{
    Dialog::OnInitDialog();
    // A sheet can be opened again; the reset makes each page load its controls anew when it is
    // first shown.
    for (auto& page : m_pages)
        if (page)
            page->Reset();
    m_tabs->setVisible(!m_wizard);
    for (int id : {ID_WIZBACK, ID_WIZNEXT, ID_WIZFINISH})
        Item(id)->setVisible(m_wizard);
    for (int id : {IDOK, ID_APPLY_NOW})
        Item(id)->setVisible(!m_wizard);
    Item(ID_HELP)->setVisible(m_helpButton);
    Item(ID_APPLY_NOW)->setEnabled(false);
    // Comes before the first activation, so a page that sets the buttons in its OnSetActive has
    // the last word.
    if (m_wizard)
        SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
    m_active = -1;
    const int start = m_startPage >= 0 && m_startPage < GetPageCount() ? m_startPage : 0;
    // Pages from the start page on are offered in turn. If each refuses, the start page is shown
    // anyway, so that the sheet does not open empty.
    if (GetPageCount() > 0 && !Activate(start, 1))
        Activate(start, 0);
    return false; // the active page has the focus
}

// Call it before the sheet opens, as OnInitDialog picks the visible buttons and tabs by m_wizard.
void PropertySheet::SetWizard97(QPixmap watermark, QPixmap header)
{
    m_wizard = true;
    m_wizard97 = true;
    m_watermark->setPixmap(watermark);
    m_headerBitmap->setPixmap(header);
}

bool PropertySheet::HeaderShown() const
{
    // isHidden looks at the strip's own state; isVisible would also be false while the sheet
    // itself is not on screen.
    return !m_header->isHidden();
}

bool PropertySheet::WatermarkShown() const
{
    return !m_watermark->isHidden();
}

std::string PropertySheet::HeaderTitleText() const
{
    return m_headerTitle->text().toStdString();
}

std::string PropertySheet::HeaderSubtitleText() const
{
    return m_headerSubtitle->text().toStdString();
}

void PropertySheet::UpdateWizardFrame()
{
    const PropertyPage* page = GetActivePage();
    // Header and watermark exclude each other: a page that hides its header gets the watermark.
    // Without a page, or outside this wizard style, neither shows.
    const bool header = m_wizard97 && page && !page->HidesHeader();
    m_header->setVisible(header);
    m_watermark->setVisible(m_wizard97 && page && page->HidesHeader());
    m_headerTitle->setText(header ? QString::fromStdString(page->HeaderTitle()) : QString());
    m_headerSubtitle->setText(header ? QString::fromStdString(page->HeaderSubtitle()) : QString());
}

// The index must be valid, as the page is used without a check. m_active is set first because
// UpdateWizardFrame reads the active page, and the tabs are blocked so that the change does not
// come back through TabClicked.
void PropertySheet::Show(int index)
{
    m_active = index;
    m_stack->setCurrentIndex(index);
    UpdateWizardFrame();
    {
        const QSignalBlocker blocker(m_tabs);
        m_tabs->setCurrentIndex(index);
    }
    PropertyPage* page = GetPage(index);
    // The first control that can take the Tab focus gets it. Visibility is asked relative to the
    // page, since the sheet may not be on screen yet.
    for (const auto& [id, control] : page->Controls()) {
        if ((control->focusPolicy() & Qt::TabFocus) && control->isEnabled() && control->isVisibleTo(page)) {
            control->setFocus(Qt::TabFocusReason);
            break;
        }
    }
}

// Offers the pages from index on in the direction until one accepts its activation; a direction
// of 0 shows the page whatever it answers.
bool PropertySheet::Activate(int index, int direction)
{
    // With direction 0 the first round always returns, so the loop ends although i does not move.
    // m_active stays unchanged until a page is shown.
    for (int i = index; i >= 0 && i < GetPageCount(); i += direction) {
        PropertyPage* page = GetPage(i);
        if (!page->IsCreated())
            page->Create();
        const bool accepted = page->OnSetActive();
        if (accepted || direction == 0) {
            Show(i);
            return true;
        }
    }
    return false;
}

bool PropertySheet::SetActivePage(int index)
{
    // Asking for the page already active succeeds without any notification to it.
    if (index < 0 || index >= GetPageCount() || index == m_active)
        return index == m_active;
    if (PropertyPage* current = GetActivePage(); current && !current->OnKillActive())
        return false;
    const int previous = m_active;
    // Direction 0 shows the page even when its OnSetActive returns false; refusing matters only
    // for wizard steps and at opening.
    if (!Activate(index, 0) && previous >= 0)
        Activate(previous, 0);
    return m_active == index;
}

void PropertySheet::TabClicked(int index)
{
    const int previous = m_active;
    // The tab bar has already moved when its signal arrives, so a refused change must set it back,
    // blocked so that this does not count as another click.
    if (!SetActivePage(index)) {
        const QSignalBlocker blocker(m_tabs);
        m_tabs->setCurrentIndex(previous);
    }
}

void PropertySheet::SetWizardButtons(std::uint32_t flags)
{
    m_wizardButtons = flags;
    // Without m_hasFinish, Finish takes the place of Next: PSWIZB_BACK | PSWIZB_FINISH hides Next
    // and shows Finish enabled and as the default. PSWIZB_DISABLEDFINISH shows it greyed. With
    // m_hasFinish both show, and Finish is the default only when it is enabled and Next is not.
    const bool finish = flags & (PSWIZB_FINISH | PSWIZB_DISABLEDFINISH);
    Item(ID_WIZBACK)->setEnabled(flags & PSWIZB_BACK);
    Item(ID_WIZNEXT)->setEnabled(flags & PSWIZB_NEXT);
    Item(ID_WIZNEXT)->setVisible(m_wizard && (m_hasFinish || !finish));
    Item(ID_WIZFINISH)->setVisible(m_wizard && (m_hasFinish || finish));
    Item(ID_WIZFINISH)->setEnabled(flags & PSWIZB_FINISH);
    const bool finishDefault = m_hasFinish ? !(flags & PSWIZB_NEXT) && (flags & PSWIZB_FINISH) : finish;
    auto* def = qobject_cast<QPushButton*>(Item(finishDefault ? ID_WIZFINISH : ID_WIZNEXT));
    if (m_wizard && def)
        def->setDefault(true);
}

void PropertySheet::UpdateApplyButton()
{
    bool modified = false;
    for (auto& page : m_pages)
        modified = modified || (page && page->IsModified());
    Item(ID_APPLY_NOW)->setEnabled(modified);
}

bool PropertySheet::ApplyAll()
{
    for (int i = 0; i < GetPageCount(); ++i) {
        PropertyPage* page = GetPage(i);
        // A page never shown has loaded nothing, so it has nothing to apply.
        if (!page->IsCreated())
            continue;
        if (!page->OnApply()) {
            // Brings the refusing page to the front for the user to correct. The modified flags
            // are cleared only after every created page has accepted.
            if (i != m_active)
                Activate(i, 0);
            return false;
        }
    }
    for (auto& page : m_pages)
        if (page)
            page->m_modified = false;
    UpdateApplyButton();
    return true;
}

void PropertySheet::OnOK()
{
    // Only the active page still has to store its controls; the others did so when they were left.
    if (PropertyPage* page = GetActivePage(); page && !page->OnKillActive())
        return;
    if (ApplyAll())
        EndDialog(IDOK);
}

void PropertySheet::Apply()
{
    PropertyPage* page = GetActivePage();
    if (page && !page->OnKillActive())
        return;
    // The sheet stays open, so the page is activated again to reload its controls. It is fetched
    // anew because OnApply may have changed the active page.
    if (ApplyAll() && (page = GetActivePage()))
        page->OnSetActive();
}

void PropertySheet::OnCancel()
{
    // Only the active page can stop the cancel; after that each created page gets OnReset.
    if (PropertyPage* page = GetActivePage(); page && !page->OnQueryCancel())
        return;
    for (auto& page : m_pages)
        if (page && page->IsCreated())
            page->OnReset();
    EndDialog(IDCANCEL);
}

void PropertySheet::Next()
{
    PropertyPage* page = GetActivePage();
    if (!page)
        return;
    const int answer = page->OnWizardNext();
    if (answer == -1)
        return;
    // The neighbour is the target unless the answer is the template id of a page; an id that fits
    // no page leaves the neighbour.
    int target = m_active + 1;
    if (answer != 0)
        for (int i = 0; i < GetPageCount(); ++i)
            if (GetPage(i)->TemplateId() == answer)
                target = i;
    // The range is checked first, so on the last page OnKillActive is not called for a move that
    // cannot happen.
    if (target >= GetPageCount() || !page->OnKillActive())
        return;
    const int previous = m_active;
    // A jump shows its target whatever that answers, while a plain step passes over refusing
    // pages: from page 1, if 2 refuses and 3 accepts, 3 is shown. If none accepts, the old page is
    // activated again.
    if (!Activate(target, answer != 0 ? 0 : 1))
        Activate(previous, 0);
}

void PropertySheet::Back()
{
    PropertyPage* page = GetActivePage();
    if (!page)
        return;
    const int answer = page->OnWizardBack();
    if (answer == -1)
        return;
    int target = m_active - 1;
    if (answer != 0)
        for (int i = 0; i < GetPageCount(); ++i)
            if (GetPage(i)->TemplateId() == answer)
                target = i;
    if (target < 0 || !page->OnKillActive())
        return;
    const int previous = m_active;
    // Mirrors Next with direction -1, so refusing pages are passed over towards the first one.
    if (!Activate(target, answer != 0 ? 0 : -1))
        Activate(previous, 0);
}

// Only the active page is asked, and ApplyAll does not run, so pages get no OnApply in a wizard's
// finish. The sheet's result is ID_WIZFINISH, not IDOK.
void PropertySheet::Finish()
{
    PropertyPage* page = GetActivePage();
    if (page && (!page->OnKillActive() || !page->OnWizardFinish()))
        return;
    EndDialog(ID_WIZFINISH);
}

QPushButton* PropertySheet::AddCallerButton(int id, const std::string& text)
{
    // There is one such button per sheet; a second call returns the first and ignores its id and
    // text.
    if (m_callerButton)
        return m_callerButton;
    QWidget* back = Item(ID_WIZBACK);
    m_callerButton = AddButton(id);
    m_callerButton->setText(QString::fromStdString(text));
    m_callerButton->setFixedSize(back->sizeHint());
    // Starts hidden; the caller shows it when wanted.
    m_callerButton->hide();
    // Inserting at Back's position puts the button to its left. With a row spacing of 6 the spacer
    // is 4; a spacing of 10 or more needs none, and a negative one counts as 0.
    const int at = m_buttonRow->indexOf(back);
    m_buttonRow->insertWidget(at, m_callerButton);
    // The row puts its own spacing beside the spacer: together they make the 10.
    m_buttonRow->insertSpacing(at + 1, std::max(0, 10 - std::max(0, m_buttonRow->spacing())));
    return m_callerButton;
}

void PropertySheet::PressButton(int id)
{
    OnCommand(id);
}

bool PropertySheet::OnCommand(int id)
{
    // The site's own handling goes first, so a command it takes never reaches the sheet's buttons.
    // OK and Cancel have no case here and go on to Dialog.
    if (ControlSite::OnCommand(id))
        return true;
    switch (id) {
    case ID_WIZBACK:
        Back();
        return true;
    case ID_WIZNEXT:
        Next();
        return true;
    case ID_WIZFINISH:
        Finish();
        return true;
    case ID_APPLY_NOW:
        Apply();
        return true;
    default:
        return Dialog::OnCommand(id);
    }
}

} // namespace platform
