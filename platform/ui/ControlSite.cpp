/*
 * Keeps the controls of one template in a table by numeric id, gives them their catalog texts and
 * routes their Qt signals to handlers found by the same id. Register records a control, pairs
 * waiting labels with it, sets its text and connects its signals last. A click then travels
 * through OnCommand and a change through the lambda made in Connect; both end in RunHandler, which
 * counts nesting and turns standard exceptions into message boxes. UpdateData runs DoDataExchange
 * over the same table and raises m_blockNotify while loading. Controls are to be registered in
 * template order, because a label pairs with what follows it.
 */
#include "platform/ui/ControlSite.h"

#include "platform/Format.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/FrameworkStrings.h"
#include "platform/ui/Prompts.h"
#include "platform/ui/TextCatalog.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSlider>
#include <QTextEdit>
#include <optional>

namespace platform {

namespace {

// A label's text as the template gave it, "&" included; the label may show it without.
constexpr const char* kTemplateText = "templateText";
constexpr const char* kShownText = "shownText";

// The text a static control shows without a control to focus: "&x" shows "x", "&&" one "&".
QString WithoutMnemonic(const QString& text)
{
    // The marker is skipped and the character after it is copied without being examined, so "Save
    // && &Close" gives "Save & Close". A single "&" at the end is dropped.
    QString shown;
    shown.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&') {
            if (i + 1 >= text.size())
                break;
            ++i;
        }
        shown += text[i];
    }
    return shown;
}

// True when the text names a mnemonic: an "&" not doubled.
bool HasMnemonic(const QString& text)
{
    // Doubled markers are stepped over in pairs: "A && B" has no mnemonic, "A &&&B" has one at its
    // third "&". An "&" at the very end does not count, since nothing follows it.
    for (qsizetype i = 0; i + 1 < text.size(); ++i)
        if (text[i] == u'&') {
            if (text[i + 1] != u'&')
                return true;
            ++i;
        }
    return false;
}

void ShowLabelText(QLabel* label, const QString& text)
{
    // With a buddy Qt underlines the mnemonic (and shows "&&" as "&"); without, it would print
    // the "&".
    const QString shown = label->buddy() ? text : WithoutMnemonic(text);
    // Both forms are stored so that WidgetText can give back the unstripped text, and can tell by
    // comparison when setText was called on the label directly.
    label->setProperty(kTemplateText, text);
    label->setProperty(kShownText, shown);
    label->setText(shown);
}

} // namespace

// The catalog is held by reference and has to outlive the site.
ControlSite::ControlSite(QWidget* host, int templateId, const TextCatalog& texts)
    : m_host(host), m_templateId(templateId), m_texts(texts)
{
}

ControlSite::~ControlSite()
{
    // The controls outlive this part of the object while the host widget is being destroyed.
    for (auto& c : m_connections)
        QObject::disconnect(c);
}

QWidget* ControlSite::Register(int id, QWidget* control)
{
    if (id == IDC_STATIC)
        id = StaticId(++m_staticCount);
    // 0 is refused because IdOf returns it for a control that is not ours. The check comes before
    // the control is parented or recorded, so a refused control leaves both tables unchanged.
    if (id == 0 || m_controls.count(id))
        throw std::logic_error(Format("dialog %d: control id %d is invalid or in use", m_templateId, id));
    if (!control->parentWidget())
        control->setParent(m_host);
    control->setProperty("controlId", id);
    control->setObjectName(QString::number(id));
    m_controls.emplace(id, control);
    m_order.emplace_back(id, control);
    // A label is just queued here and gets its text below. Pairing waits for the next control, and
    // by then the label's template text is stored for the mnemonic test.
    TakeAsBuddy(control);
    if (const char* text =
            m_texts.FindDialogText(static_cast<std::uint32_t>(m_templateId), static_cast<std::uint32_t>(id)))
        SetWidgetText(control, text);
    // Connected last, so that giving the control its template text does not reach a change
    // handler.
    Connect(id, control);
    return control;
}

void ControlSite::TakeAsBuddy(QWidget* control)
{
    // As on Windows, a static text's mnemonic focuses the control that follows it. Labels without
    // one keep no buddy, so texts set later (paths, values) show their "&" as they stand.
    if (auto* label = qobject_cast<QLabel*>(control)) {
        m_pendingLabels.emplace_back(label);
        return;
    }
    if (qobject_cast<QGroupBox*>(control))
        return;
    // Several labels may be waiting: with "&Name:" and "(optional)" before an edit, the first gets
    // the edit as buddy and the second keeps none. The queue is then emptied, so neither can pair
    // with a later control. The QPointer is null for a label destroyed meanwhile.
    for (const QPointer<QLabel>& label : m_pendingLabels) {
        if (!label || label->buddy() || !HasMnemonic(label->property(kTemplateText).toString()))
            continue;
        label->setBuddy(control);
        // Shown again because the label appeared without its marker while it had no buddy: "Name:"
        // now becomes "&Name:" with the N underlined.
        ShowLabelText(label, label->property(kTemplateText).toString());
    }
    m_pendingLabels.clear();
}

// The lambdas capture this and the connections have no context object, so Qt would not drop them
// with the site; they are collected for the destructor to cut. Handlers are looked up when a
// signal arrives, so OnClicked and OnChanged may be called after registration.
void ControlSite::Connect(int id, QWidget* control)
{
    auto changed = [this, id] {
        if (m_blockNotify > 0)
            return;
        if (auto it = m_changed.find(id); it != m_changed.end() && it->second) {
            // Copied because the handler may call OnChanged for its own id, which would destroy
            // the function while it runs.
            const std::function<void()> handler = it->second;
            RunHandler(handler);
        }
    };
    if (auto* button = qobject_cast<QAbstractButton*>(control)) {
        m_connections.push_back(
            QObject::connect(button, &QAbstractButton::clicked, [this, id] { OnCommand(id); }));
    } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        m_connections.push_back(QObject::connect(edit, &QLineEdit::textChanged, changed));
    } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
        m_connections.push_back(QObject::connect(combo, &QComboBox::currentIndexChanged, changed));
        // Editability is read once, so it has to be set before the combo box is registered.
        // Picking an item in an editable one can run the handler twice, once for the index and
        // once for the text.
        if (combo->isEditable())
            m_connections.push_back(QObject::connect(combo, &QComboBox::editTextChanged, changed));
    } else if (auto* text = qobject_cast<QPlainTextEdit*>(control)) {
        m_connections.push_back(QObject::connect(text, &QPlainTextEdit::textChanged, changed));
    } else if (auto* list = qobject_cast<QListWidget*>(control)) {
        m_connections.push_back(QObject::connect(list, &QListWidget::currentRowChanged, changed));
    } else if (auto* slider = qobject_cast<QSlider*>(control)) {
        m_connections.push_back(QObject::connect(slider, &QSlider::valueChanged, changed));
    }
}

QWidget* ControlSite::Item(int id) const
{
    auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : it->second;
}

int ControlSite::IdOf(const QWidget* control) const
{
    for (const auto& [id, w] : m_order)
        if (w == control)
            return id;
    return 0;
}

std::string ControlSite::MissingControlText(int id, const char* type) const
{
    return Format("dialog %d has no control %d of type %s", m_templateId, id, type);
}

// Read from the catalog and not from the control, so it still gives the template's wording after
// SetItemText.
std::string ControlSite::TemplateText(int controlId) const
{
    const char* text = m_texts.FindDialogText(static_cast<std::uint32_t>(m_templateId),
                                              static_cast<std::uint32_t>(controlId));
    return text ? std::string(text) : std::string();
}

std::string ControlSite::ItemText(int id) const
{
    const QWidget* control = Item(id);
    return control ? WidgetText(control) : std::string();
}

// An unknown id is ignored here and in EnableItem, whereas Control<T> throws for it.
void ControlSite::SetItemText(int id, std::string_view text)
{
    if (QWidget* control = Item(id))
        SetWidgetText(control, text);
}

void ControlSite::EnableItem(int id, bool enable)
{
    if (QWidget* control = Item(id))
        control->setEnabled(enable);
}

bool ControlSite::UpdateData(bool saveAndValidate)
{
    // Declared outside the if so that the block lasts for the whole exchange; its destructor lifts
    // it even when an exception passes through.
    std::optional<NotifyBlocker> blocker;
    if (!saveAndValidate)
        blocker.emplace(*this);
    DataExchange dx(*this, saveAndValidate);
    try {
        // Only a failed check is turned into false. A missing control raises std::out_of_range,
        // which goes on to the caller.
        DoDataExchange(dx);
    } catch (const DataExchangeFailure&) {
        return false;
    }
    return true;
}

void ControlSite::DoDataExchange(DataExchange&) {}

// A later registration for the same id replaces the earlier one; an empty function makes OnCommand
// report the id as not handled.
void ControlSite::OnClicked(int id, std::function<void()> handler)
{
    m_clicked[id] = std::move(handler);
}

void ControlSite::OnChanged(int id, std::function<void()> handler)
{
    m_changed[id] = std::move(handler);
}

void ControlSite::Click(int id)
{
    // An enabled button is clicked through Qt, so a checkable one changes state before its handler
    // runs; its signal then leads to OnCommand. An id without a button goes there directly.
    if (auto* button = qobject_cast<QAbstractButton*>(Item(id)); button && button->isEnabled())
        button->click();
    else
        OnCommand(id);
}

bool ControlSite::OnCommand(int id)
{
    auto it = m_clicked.find(id);
    if (it == m_clicked.end() || !it->second)
        return false;
    // A copy: the handler may replace its own registration.
    const std::function<void()> handler = it->second;
    // The result is ignored: true means a handler was found, even if it threw.
    RunHandler(handler);
    return true;
}

bool ControlSite::RunHandler(const std::function<void()>& handler)
{
    // A click handled while another handler pumps messages raises the depth to 2; its return gives
    // 1 and reports nothing, and the outer return gives 0 and calls OnHandlersReturned. RunGuarded
    // shows its error box inside the count, so the host also waits for that box.
    ++m_handlerDepth;
    const bool ran = RunGuarded(handler);
    if (--m_handlerDepth == 0)
        OnHandlersReturned();
    return ran;
}

bool ControlSite::RunGuarded(const std::function<void()>& handler)
{
    // std::invalid_argument derives from std::exception, so its handler has to stand first to be
    // reached.
    try {
        handler();
        return true;
    } catch (const std::invalid_argument&) {
        AfxMessageBox(ProgramTexts().String(AFX_IDS_INVALID_ARGUMENT), MB_OK | MB_ICONEXCLAMATION);
    } catch (const std::exception& e) {
        AfxMessageBox(e.what(), MB_OK | MB_ICONEXCLAMATION);
    }
    return false;
}

void ControlSite::SetWidgetText(QWidget* control, std::string_view text)
{
    const QString t = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    if (auto* button = qobject_cast<QAbstractButton*>(control))
        button->setText(t);
    else if (auto* label = qobject_cast<QLabel*>(control))
        ShowLabelText(label, t);
    else if (auto* group = qobject_cast<QGroupBox*>(control))
        group->setTitle(t);
    else if (auto* edit = qobject_cast<QLineEdit*>(control))
        edit->setText(t);
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(control))
        plain->setPlainText(t);
    else if (auto* rich = qobject_cast<QTextEdit*>(control))
        rich->setPlainText(t);
    else if (auto* combo = qobject_cast<QComboBox*>(control)) {
        // A fixed list can show just its own entries: "red" selects "Red", as MatchFixedString
        // ignores case, and a text not found gives -1, which clears the selection.
        if (combo->isEditable())
            combo->setEditText(t);
        else
            combo->setCurrentIndex(combo->findText(t, Qt::MatchFixedString));
    } else
        control->setWindowTitle(t);
}

std::string ControlSite::WidgetText(const QWidget* control)
{
    QString t;
    if (auto* button = qobject_cast<const QAbstractButton*>(control))
        t = button->text();
    else if (auto* label = qobject_cast<const QLabel*>(control)) {
        // What was given through here, unless the label was set directly since.
        t = label->text();
        // A label without a buddy that was given "&Name" shows "Name" but reads back as "&Name".
        // If its current text differs from the stored shown form, the current text is returned.
        if (label->property(kShownText).toString() == t && label->property(kTemplateText).isValid())
            t = label->property(kTemplateText).toString();
    } else if (auto* group = qobject_cast<const QGroupBox*>(control))
        t = group->title();
    else if (auto* edit = qobject_cast<const QLineEdit*>(control))
        t = edit->text();
    else if (auto* plain = qobject_cast<const QPlainTextEdit*>(control))
        t = plain->toPlainText();
    else if (auto* rich = qobject_cast<const QTextEdit*>(control))
        t = rich->toPlainText();
    else if (auto* combo = qobject_cast<const QComboBox*>(control))
        t = combo->currentText();
    else
        t = control->windowTitle();
    return t.toStdString();
}

} // namespace platform
