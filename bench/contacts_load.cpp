// Reads a large contact store into the dialog's tree and list models, as the sending dialog's
// start-up does, then opens the sending dialog itself (Form_Load, offscreen unless a platform is
// set) over the same store and ticks list 1 with Check All. Prints the times and the peak memory.
//   contacts_load [contacts in the default folder] [folders below it]
#include "../tests/dialog/DialogWorld.h"
#include "contacts/ContactLists.h"
#include "contacts/ContactLoader.h"
#include "dialog/dlgSend.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>

#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int contactsPerFolder = 10;
constexpr int subFoldersPerFolder = 14;   // 20 top-level folders with 14 each make 300

rusage usage()
{
    rusage now{};
    getrusage(RUSAGE_SELF, &now);
    return now;
}

// User and system processor time: the figure that stays put while other programs load the machine.
qint64 cpuMilliseconds(const rusage &now)
{
    const auto ms = [](const timeval &t) { return qint64(t.tv_sec) * 1000 + t.tv_usec / 1000; };
    return ms(now.ru_utime) + ms(now.ru_stime);
}

// One vCard file per contact, as an address book kept as a vdir has it.
void writeContacts(const QString &directory, const QString &prefix, int count)
{
    QDir().mkpath(directory);
    for (int i = 1; i <= count; ++i) {
        const QString name = u"%1%2"_s.arg(prefix).arg(i);
        QFile file(QDir(directory).filePath(name + u".vcf"_s));
        if (!file.open(QIODevice::WriteOnly)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
            std::exit(1);
        }
        file.write(u"BEGIN:VCARD\r\nVERSION:3.0\r\nUID:%1\r\nN:Last %1;First;;;\r\nFN:First Last %1\r\n"
                   "ORG:Company %1\r\nTITLE:Title\r\nEMAIL:%1@example.org\r\nEND:VCARD\r\n"_s.arg(name)
                       .toUtf8());
    }
}

}   // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int contactCount = argc > 1 ? std::atoi(argv[1]) : 32767;
    const int folderCount = argc > 2 ? std::atoi(argv[2]) : 300;

    DialogWorld world;   // the store, settings, languages and prompts of a dialog, in a temporary folder
    const QString contacts = world.contactsPath();

    QElapsedTimer timer;
    timer.start();
    writeContacts(contacts, u"c"_s, contactCount);
    int folders = 0;
    for (int top = 1; folders < folderCount; ++top) {
        const QString topFolder = QDir(contacts).filePath(u"Folder %1"_s.arg(top));
        writeContacts(topFolder, u"t%1x"_s.arg(top), contactsPerFolder);
        ++folders;
        for (int sub = 1; sub <= subFoldersPerFolder && folders < folderCount; ++sub, ++folders)
            writeContacts(QDir(topFolder).filePath(u"Sub %1"_s.arg(sub)), u"t%1s%2x"_s.arg(top).arg(sub),
                          contactsPerFolder);
    }
    const qint64 setupMs = timer.elapsed();
    const long peakBefore = usage().ru_maxrss;

    contacts::ContactLists lists([](const QString &, const QString &) {});
    int maximum = 0;
    int steps = 0;
    contacts::ContactLoader loader({world.factory, [&](int m) { maximum = m; }, [&] { ++steps; }}, lists, u"Yes"_s);

    qint64 cpuBefore = cpuMilliseconds(usage());
    timer.restart();
    loader.StartProcedure();
    const qint64 loadMs = timer.elapsed();
    const qint64 loadCpuMs = cpuMilliseconds(usage()) - cpuBefore;
    const long peakAfterLoad = usage().ru_maxrss;

    int rows = 0;
    for (qint16 list = 1; list <= lists.FolderCount(); ++list)
        rows += lists.list(list).rowCount();
    timer.restart();
    lists.list(1).headerClick(0);
    const qint64 resortMs = timer.elapsed();

    dialog::dlgSend dlg(world.context);
    cpuBefore = cpuMilliseconds(usage());
    timer.restart();
    dlg.Form_Load();
    const qint64 openMs = timer.elapsed();
    const qint64 openCpuMs = cpuMilliseconds(usage()) - cpuBefore;
    timer.restart();
    dlg.findChild<QPushButton *>(u"Command4"_s)->click();
    const qint64 checkAllMs = timer.elapsed();

    std::printf("store: %d contacts in the default folder, %d folders below it (written in %lld ms)\n", contactCount,
                folders, static_cast<long long>(setupMs));
    std::printf("load into the models: %lld ms (%lld ms processor time) for %d lists, %d rows, progress %d of %d"
                " (includes the first sort of list 1)\n",
                static_cast<long long>(loadMs), static_cast<long long>(loadCpuMs), int(lists.FolderCount()), rows,
                steps, maximum);
    std::printf("re-sort of list 1 by a header click: %lld ms\n", static_cast<long long>(resortMs));
    std::printf("dialog open (Form_Load, with the contact reading): %lld ms (%lld ms processor time)\n",
                static_cast<long long>(openMs), static_cast<long long>(openCpuMs));
    std::printf("Check All on list 1 (%d rows, %d checked): %lld ms\n", dlg.contactLists().list(1).rowCount(),
                dlg.CheckCount(), static_cast<long long>(checkAllMs));
    std::printf("peak memory: %ld KiB before the load, %ld KiB after the models, %ld KiB with the dialog\n", peakBefore,
                peakAfterLoad, usage().ru_maxrss);
    return 0;
}
