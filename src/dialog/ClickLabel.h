#pragma once

#include <QLabel>

namespace dialog {

// A label that answers a click like a link: the help link, the web link and the separator
// shortcuts of the delimited-text panel.
class ClickLabel : public QLabel
{
    Q_OBJECT

public:
    using QLabel::QLabel;

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
};

}   // namespace dialog
