// A read-only edit box in the window's information colours.
#pragma once

#include <QColor>
#include <QLineEdit>

namespace ostravine {

// Some styles ignore the palette of a line edit; a style sheet colours it
// under every style. A text set from code is shown from its start; one
// wider than the box ends in an ellipsis until the box has the focus, and
// the tooltip shows it whole, with the box's hint.
class InfoEdit final : public QLineEdit {
    Q_OBJECT

public:
    explicit InfoEdit(const QString& designText, QWidget* parent = nullptr);

    // The text keeps the hint windows' text colour where that stays readable
    // on the colour, and turns black or white where it would not.
    void SetBackground(const QColor& colour);
    QColor Background() const { return background_; }

    // Shown on hover, after the text where there is one.
    void SetHint(const QString& hint);
    // Whether the text is wider than the box, so that it shows shortened.
    bool Elided() const;

    // The desktop's colours for hint windows, which the edits use.
    static QColor InfoBackground();
    static QColor InfoText();

    // The contrast ratio of two colours, 1 to 21, from their relative
    // luminances as the accessibility guidelines (WCAG 2) define them.
    static double ContrastRatio(const QColor& a, const QColor& b);
    // What the guidelines ask of normal text.
    static constexpr double ReadableContrast = 4.5;

signals:
    void Clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void ApplyColours();
    void ShowToolTip();
    QRect TextArea() const;

    QColor background_;
    QString hint_;
};

}  // namespace ostravine
