// Changes the preferences of the profile its environment names (XDG_CONFIG_HOME) again and
// again, as a second writer beside the program: for each n from 1 to COUNT it sets
// "<NAME>.first" and then "<NAME>.second" to n. The settings lock test runs two at once.
//
//   vt-prefs-writer <NAME> <COUNT>

#include "VellumtapeCore/Config/Preferences.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: vt-prefs-writer NAME COUNT\n");
        return 2;
    }
    const QString name = QString::fromLocal8Bit(argv[1]);
    const int count = QByteArray(argv[2]).toInt();
    vt::Preferences& prefs = vt::Preferences::shared();
    for (int n = 1; n <= count; ++n) {
        prefs.set(name + QStringLiteral(".first"), n);
        prefs.set(name + QStringLiteral(".second"), n);
        prefs.sync(); // each step on disk before the next, as two busy writers
    }
    return prefs.saveFailing() ? 1 : 0;
}
