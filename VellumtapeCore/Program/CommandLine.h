#pragma once

#include <QString>
#include <QStringList>

namespace vt {

// What the program was asked on its command line: `--help` and `--version` answer and end
// before anything starts (no recorder, no word to a running copy); `--hotkey NAME` asks the
// running copy for a hot key's action, or with none running starts the program, which then
// does it; an unknown option, a value given to an option that takes none, a stray argument
// or an unknown hot-key name is refused with one line (what was typed shown escaped) and a
// non-zero exit.
struct CommandLine {
    enum class Action { run, help, version, refuse };

    Action action = Action::run;
    QString hotkey; // with run: the hot key's name, empty for none
    QString output; // with help and version: the text for standard output; with refuse: the line for standard error

    // `arguments` as main receives them, the program's name first.
    static CommandLine parse(const QStringList& arguments);
    static QStringList fromArgv(int argc, char* argv[]);
    // Writes the output where it belongs; the process's exit code (0 for help and version).
    int answer() const;
};

} // namespace vt
