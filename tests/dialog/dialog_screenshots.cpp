// Saves pictures of the sending dialog's four tabs, of the help file chooser and of the splash
// window: dialog_screenshots <folder> [language]; English unless a language is named. Run by
// hand (QT_QPA_PLATFORM=offscreen works).
#include "DialogWorld.h"
#include "dialog/HelpViewer.h"
#include "dialog/SplashForm.h"
#include "dialog/dlgSend.h"
#include "dialog/frmChm.h"

#include <QApplication>
#include <QProgressBar>
#include <QTabWidget>

#include <cstdio>

using namespace Qt::StringLiterals;

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: dialog_screenshots <folder> [language]\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    DialogWorld world;
    if (argc == 3 && !world.store(u"Language"_s, QString::fromLocal8Bit(argv[2]).toUpper()))
        return 1;
    dialog::dlgSend dlg(world.context);
    dlg.Form_Load();
    dlg.show();
    auto *tabs = dlg.findChild<QTabWidget *>(u"SSTab1"_s);
    bool saved = true;
    for (int tab = 0; tab < tabs->count(); ++tab) {
        tabs->setCurrentIndex(tab);
        saved &= dlg.grab().save(folder.filePath(u"dialog-tab%1.png"_s.arg(tab)));
    }
    dialog::frmChm chooser(dialog::HelpViewer(QString(), {}, {}), world.prompts);
    chooser.show();
    saved &= chooser.grab().save(folder.filePath(u"dialog-help-chooser.png"_s));
    dialog::SplashForm splash(2, 0);
    splash.show();
    splash.PB1->setValue(40);
    saved &= splash.grab().save(folder.filePath(u"splash.png"_s));
    return saved ? 0 : 1;
}
