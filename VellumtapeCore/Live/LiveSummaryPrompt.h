#pragma once

#include <QString>
#include <QStringList>

namespace vt {

class Preferences;

// The live assistant's instructions: the user's own, kept in the preferences under
// "live.systemPrompt", or the built-in ones. The placeholders stay in the text; the
// workflow server fills them from the request's members.
struct LiveSummaryPrompt {
    static const QString defaultsKey;      // "live.systemPrompt"
    static const QStringList placeholders; // {transcript} {attendees} {keywords} {history} {question}
    static const QString defaultInstructions;

    static QString instructions(const Preferences& prefs);
    // Stores the text as given, or removes the key when it is blank or the default.
    static void setInstructions(const QString& text, Preferences& prefs);
    static bool isCustomized(const Preferences& prefs);
    static QStringList missingPlaceholders(const QString& text);
};

} // namespace vt
