#pragma once

#include "platform/Export.h"
#include "platform/ui/Ids.h"
#include "platform/ui/TextCatalog.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

class QLabel;

namespace platform {

class DataExchange;

// What dialogs and property pages share: the controls of a template, each registered under
// its numeric id and given the template's text, reached by id, and exchanged with the value
// members in DoDataExchange.
class KORVEL_API ControlSite
{
public:
    ControlSite(QWidget* host, int templateId, const TextCatalog& texts);
    virtual ~ControlSite();
    ControlSite(const ControlSite&) = delete;
    ControlSite& operator=(const ControlSite&) = delete;

    int TemplateId() const { return m_templateId; }
    const TextCatalog& Catalog() const { return m_texts; }
    QWidget* Host() const { return m_host; }

    // The ids of the controls without one of their own, numbered in creation order from 1.
    static constexpr int StaticId(int n) { return 0x10000 + n; }

    // Creates a control of type W (constructed from args) as a child of the host, registers
    // it under id (IDC_STATIC: the next StaticId) and gives it the template's text.
    template <class W, class... A> W* Add(int id, A&&... args)
    {
        W* control = new W(std::forward<A>(args)...);
        Register(id, control);
        return control;
    }
    // The same for a control made elsewhere; returns it. A second control with an id in use
    // is a programming error (std::logic_error).
    QWidget* Register(int id, QWidget* control);

    // Null when no control has the id (GetDlgItem).
    QWidget* Item(int id) const;
    // The control of id as T; std::out_of_range when there is none or it is not a T.
    template <class T> T* Control(int id) const
    {
        T* control = qobject_cast<T*>(Item(id));
        if (!control)
            throw std::out_of_range(MissingControlText(id, typeid(T).name()));
        return control;
    }
    // The id of one of our controls, 0 otherwise.
    int IdOf(const QWidget* control) const;
    // In creation order.
    const std::vector<std::pair<int, QWidget*>>& Controls() const { return m_order; }

    // The text of the template for a control (0: the caption); empty when it has none.
    std::string TemplateText(int controlId) const;
    // GetDlgItemText / SetDlgItemText on labels, buttons, group boxes, edits and combo boxes.
    std::string ItemText(int id) const;
    void SetItemText(int id, std::string_view text);
    void EnableItem(int id, bool enable);

    // Runs DoDataExchange: false when a check failed (its message was shown and the focus is
    // on the control that failed).
    bool UpdateData(bool saveAndValidate = true);
    virtual void DoDataExchange(DataExchange& dx);

    // Button clicks and change notifications by id. Changes made while the controls are being
    // initialised or loaded by UpdateData(false) notify nothing.
    void OnClicked(int id, std::function<void()> handler);
    void OnChanged(int id, std::function<void()> handler);
    // Clicks the button (a posted WM_COMMAND takes this way too).
    void Click(int id);
    // A button click or command; the registered handler runs. True when one was found.
    virtual bool OnCommand(int id);

    // Runs a handler so that no exception leaves it for Qt's event loop: an invalid argument
    // shows the framework's message, any other error its own text, through the prompt layer.
    // False when the handler threw.
    static bool RunGuarded(const std::function<void()>& handler);

    // RunGuarded for the handlers of our controls, counted: a handler may pump messages, and
    // what closes the host meanwhile waits until the outermost one has returned.
    bool RunHandler(const std::function<void()>& handler);
    bool HandlerRunning() const { return m_handlerDepth > 0; }

    // While > 0, change handlers stay silent.
    bool NotificationsBlocked() const { return m_blockNotify > 0; }

    static void SetWidgetText(QWidget* control, std::string_view text);
    static std::string WidgetText(const QWidget* control);

protected:
    // The outermost handler of a control has returned.
    virtual void OnHandlersReturned() {}

    class NotifyBlocker
    {
    public:
        explicit NotifyBlocker(ControlSite& site) : m_site(site) { ++m_site.m_blockNotify; }
        ~NotifyBlocker() { --m_site.m_blockNotify; }

    private:
        ControlSite& m_site;
    };

private:
    std::string MissingControlText(int id, const char* type) const;
    void Connect(int id, QWidget* control);
    void TakeAsBuddy(QWidget* control);

    QWidget* const m_host;
    const int m_templateId;
    const TextCatalog& m_texts;
    int m_staticCount = 0;
    int m_blockNotify = 0;
    int m_handlerDepth = 0;
    std::unordered_map<int, QWidget*> m_controls;
    std::vector<std::pair<int, QWidget*>> m_order;
    // Labels still waiting for the control their mnemonic focuses.
    std::vector<QPointer<QLabel>> m_pendingLabels;
    std::unordered_map<int, std::function<void()>> m_clicked;
    std::unordered_map<int, std::function<void()>> m_changed;
    std::vector<QMetaObject::Connection> m_connections;
};

} // namespace platform
