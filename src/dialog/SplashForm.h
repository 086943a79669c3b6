#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;

namespace dialog {

// The start-up window shown, without waiting, while the sending dialog reads the contact
// folders: product name, loading text, version and a progress bar that the contact loading
// moves forward. It takes no input.
class SplashForm final : public QWidget
{
    Q_OBJECT

public:
    // majorVersion, minorVersion: the add-in's version, shown as "2.0".
    SplashForm(int majorVersion, int minorVersion, QWidget *parent = nullptr);

    // Start-up progress: the dialog sets it to 0, the contact loading sets its maximum and raises it.
    QProgressBar *const PB1;

private:
    QLabel *Picture1;
    QLabel *Label1;
    QLabel *Label3;
    QLabel *lblVersion;
};

}   // namespace dialog
