#pragma once

#include "Vellumtape/Viewer/SessionWindowController.h"

#include <QList>
#include <QString>

namespace vt::test {

// Answers a session window's questions before a close in place of the user: every alert is
// noted and answered `closeAnswer` (true: close); the send is under way when the window's
// send model says so, or always while `sending` is set.
struct SessionCloseAnswers : SessionCloseQuestions {
    struct Asked {
        QString message;
        QString stay;
        QString close;
    };
    explicit SessionCloseAnswers(bool answer = true) : closeAnswer(answer) {}

    bool isSending(const SendModel& send) const override {
        return sending || send.state().is(SendModel::State::sending);
    }
    bool closeAnyway(const QString& message, const QString&, const QString& stay, const QString& close) override {
        asked.append({message, stay, close});
        return closeAnswer;
    }
    QStringList messages() const {
        QStringList out;
        for (const Asked& a : asked) out.append(a.message);
        return out;
    }

    bool closeAnswer;
    bool sending = false;
    QList<Asked> asked;
};

} // namespace vt::test
