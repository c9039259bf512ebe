// A read-only edit box in the window's information colours.
#pragma once

#include <QColor>
#include <QLineEdit>

namespace ostravine {

// Some styles ignore the palette of a line edit; a style sheet colours it
// under every style.
class InfoEdit final : public QLineEdit {
    Q_OBJECT

public:
    explicit InfoEdit(const QString& designText, QWidget* parent = nullptr);

    void SetBackground(const QColor& colour);
    QColor Background() const { return background_; }

    // The desktop's colours for hint windows, which the edits use.
    static QColor InfoBackground();
    static QColor InfoText();

signals:
    void Clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void ApplyColours();

    QColor background_;
};

}  // namespace ostravine
