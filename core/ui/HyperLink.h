#pragma once

#include "platform/ColorRef.h"

#include <QLabel>
#include <string>

class QUrl;

// A text that opens its link target in the desktop's browser when clicked: underlined, blue,
// dark blue once visited, with the hand cursor.
class CHyperLink : public QLabel
{
    Q_OBJECT

public:
    static constexpr platform::COLORREF kLinkColor = 0xFF0000;
    static constexpr platform::COLORREF kVisitedColor = 0x800000;

    explicit CHyperLink(int id, QWidget* parent = nullptr);

    int ControlId() const { return m_id; }
    void SetLinkTarget(const std::string& target) { m_target = target; }
    const std::string& LinkTarget() const { return m_target; }
    bool IsVisited() const { return m_visited; }
    // The message shown when the target can't be opened ("Open web browser failed.").
    void SetOpenFailedText(const QString& text) { m_openFailedText = text; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    // The desktop's opener and the failure box; tests replace them.
    virtual bool OpenTarget(const QUrl& url);
    virtual void ShowOpenFailed(const QString& text);

private:
    void UpdateColor();

    int m_id;
    std::string m_target;
    QString m_openFailedText = QStringLiteral("Open web browser failed.");
    bool m_visited = false;
};
