#pragma once

#include <QLabel>

/// A label of one line that ends its text in "…" where the text does not fit, as a long name
/// without spaces would not. Its tooltip then shows the whole text.
class ElidedLabel : public QLabel
{
    Q_OBJECT

public:
    explicit ElidedLabel(QWidget *parent = nullptr);

    /// Whether the label shows less than its text.
    bool isElided() const;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QRect textRect() const;
    QString shownText() const;
};
