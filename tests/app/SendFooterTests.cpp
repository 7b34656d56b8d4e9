/*
 * Clicks through the send footer, its sheets and the session window, and checks the result against
 * what a local fake workflow server received. The fixture makes a ready session; most tests put a
 * send model over it and a footer over both, declared in that order so that the footer goes first
 * at the end. The store and the send client share one address rule, which accepts the fake
 * server's webhooks. Sends run on the event loop, so tests spin until a state, a label or a post
 * count appears before they read the rest.
 */
#include "Vellumtape/Send/AttendeeConfirmSheet.h"
#include "Vellumtape/Send/PromptSheet.h"
#include "Vellumtape/Send/SendFooterView.h"
#include "Vellumtape/Send/SendSettingsSheet.h"
#include "Vellumtape/Send/WorkflowSheet.h"
#include "Vellumtape/Send/WorkflowTemplateGuide.h"
#include "Vellumtape/Viewer/SessionWindowController.h"

#include "VellumtapeCore/Config/Config.h"
#include "VellumtapeCore/Support/AppPaths.h"
#include "VellumtapeCore/Config/Preferences.h"
#include "tests/app/doubles/SessionCloseAnswers.h"
#include "tests/fakes/FakeWorkflowServer.h"
#include "tests/support/Await.h"
#include "tests/support/KoreanText.h"
#include "tests/support/TestHome.h"
#include "Vellumtape/Widgets/WindowSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace vt;
using vt::test::FakeWorkflowServer;

// Member order matters: rule reads server through this, and store is initialised from rule, so
// server comes first and store last. The fixture has to outlive whatever holds a copy of the rule.
class SendFooterTest : public vt::test::HomeTest {
protected:
    FakeWorkflowServer server;
    SendTargetStore::URLRule rule = [this](const QString& url) {
        return url.trimmed().startsWith(server.urlOf(QStringLiteral("/webhook/")));
    };
    SendTargetStore store{Preferences::shared(), rule};

    // The services object and the clipboard belong to the whole process, so what one test leaves
    // there would otherwise be seen by the next.
    void SetUp() override {
        SessionServices::shared() = SessionServices{};
        QApplication::clipboard()->clear();
    }

    // Makes a session that is ready to send: two speakers with a line apiece, and two attendees
    // who both have an email, which is what the confirm sheet later counts as 2명. The capture file
    // is named but not created here.
    std::unique_ptr<SessionModel> session(bool sample = false) {
        // The UUID gives repeated calls separate folders, so kept transcripts don't mix.
        const QString dir = AppPaths::sessions() + QStringLiteral("/tmp-f") + QUuid::createUuid().toString(QUuid::Id128);
        QDir().mkpath(dir);
        auto s = std::make_unique<SessionModel>(dir, dir + "/capture.m4a", QDateTime::currentDateTime().addSecs(-60),
                                                QDateTime::currentDateTime(), sample, 60.0);
        s->setUtterances({Utterance{QUuid::createUuid(), "A", 1, 2, "안녕"}, Utterance{QUuid::createUuid(), "B", 3, 4, "네"}});
        s->setAttendees({"홍길동", "김영희"});
        s->setAttendeeEmails({{"홍길동", "hong@x"}, {"김영희", "kim@x"}});
        s->setPhase(SessionModel::Phase::makeReady());
        return s;
    }
    // Points the client at the fake server with no id token and a fixed email. It takes the same
    // rule as the store, so registering a workflow and calling it are judged alike.
    SendModel::Dependencies dependencies() {
        SendModel::Dependencies d;
        SendClient::Options o;
        o.baseUrl = server.baseUrl();
        o.idToken = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
        o.workflowAllowed = rule;
        d.client = SendClient(o);
        d.email = []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("me@x"); };
        return d;
    }
    // The model is given a plain pointer to the session, so the caller keeps the session alive for
    // longer than the returned model.
    std::unique_ptr<SendModel> sendModel(SessionModel* s) {
        return std::make_unique<SendModel>(s, s->isSample(), store, dependencies());
    }
    // Presses a button by its visible text. The function returns with the click, so no button is
    // touched after the box may have closed; a text that matches nothing is recorded as a failure
    // without stopping the test.
    static void answer(QMessageBox* box, const QString& button) {
        for (QAbstractButton* b : box->buttons())
            if (b->text() == button) return b->click();
        ADD_FAILURE() << "no button " << button.toStdString();
    }
    // Runs the event loop for up to 2000 ms until a visible top-level widget of type T turns up.
    // Hidden leftovers are passed over, and a timeout gives null, so callers assert the result
    // before using it.
    template <typename T>
    T* openDialog() {
        T* found = nullptr;
        vt::test::spinUntil([&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<T*>(w); d && d->isVisible()) found = d;
            return found != nullptr;
        }, 2000);
        return found;
    }
};

// Covers both directions between chips and model, and the two reasons a workflow is refused:
// another host, and the right host without https. The chips are looked up without the footer being
// shown.
TEST_F(SendFooterTest, ChipsFollowTheModelAndRefusedWorkflowsCannotBeTicked) {
    auto s = session();
    auto m = sendModel(s.get());
    // The tests below find the workflows by position, so this order counts: index 0 passes the
    // rule, 1 has a foreign host, 2 has the right host over plain http.
    m->addWorkflow("내 훅", server.urlOf("/webhook/mine"));
    m->addWorkflow("남의 훅", "https://elsewhere.example/x");
    m->addWorkflow("평문 훅", "http://" + Config::n8nBaseURL().host() + "/webhook/x");
    SendFooterView footer(s.get(), m.get(), nullptr);
    footer.resize(900, 200);

    QCheckBox* txt = footer.chip(SendFooterView::Audience::me, SendTargetKey::txt());
    ASSERT_TRUE(txt);
    EXPECT_TRUE(txt->isChecked());
    // The click has to reach the model and come back: the model's set and the chip's own tick are
    // both checked, so a chip that merely toggled itself would fail.
    txt->click();
    EXPECT_FALSE(m->checked().contains(SendTargetKey::txt()));
    EXPECT_FALSE(txt->isChecked());

    QCheckBox* refused = footer.chip(SendFooterView::Audience::me, SendTargetKey::workflow(m->workflows()[1].id));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->text(), "남의 훅 (외부 주소 — 보낼 수 없음)");
    EXPECT_FALSE(refused->isEnabled());
    EXPECT_EQ(refused->toolTip(), plainToolTip(WorkflowURLRule::registrationHint()));
    // On the right host over plain http, the chip says so.
    QCheckBox* plain = footer.chip(SendFooterView::Audience::me, SendTargetKey::workflow(m->workflows()[2].id));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->text(), "평문 훅 (https 주소가 아님 — 보낼 수 없음)");
    EXPECT_FALSE(plain->isEnabled());
    EXPECT_EQ(plain->toolTip(), plainToolTip("사내 n8n 웹훅은 https 주소만 등록할 수 있습니다 (https://" +
                                             Config::n8nBaseURL().host() + ")"));

    // The attendee row has no audio, no workflows and no self-only prompt.
    const QUuid retro = m->prompts().last().id;
    // The last prompt of the list is the self-only one. A null chip means that the row doesn't
    // offer that target, which is how the absences below are checked.
    EXPECT_TRUE(footer.chip(SendFooterView::Audience::me, SendTargetKey::prompt(retro)));
    EXPECT_FALSE(footer.chip(SendFooterView::Audience::attendees, SendTargetKey::prompt(retro)));
    EXPECT_FALSE(footer.chip(SendFooterView::Audience::attendees, SendTargetKey::audio()));
    EXPECT_TRUE(footer.chip(SendFooterView::Audience::attendees, SendTargetKey::txt()));

    // A deleted prompt leaves the rows at once.
    const QUuid first = m->prompts().first().id;
    // The id was copied out first, because deleting takes away the entry it came from. The chip is
    // looked up with no event loop turn in between, so the footer has to update within the call.
    m->deletePrompt(first);
    EXPECT_FALSE(footer.chip(SendFooterView::Audience::me, SendTargetKey::prompt(first)));
}

// The delivery count runs through the whole test: 1 after the plain send, still 1 after the
// cancelled sheet, 2 after the send to oneself.
TEST_F(SendFooterTest, AttendeeSharingIsConfirmedFirst) {
    auto s = session();
    auto m = sendModel(s.get());
    SendFooterView footer(s.get(), m.get(), nullptr);
    // The visibility checks below need a shown footer, since a child of a hidden window never
    // counts as visible.
    footer.show();

    // Nothing counted for attendees: sends at once.
    footer.sendButton()->click();
    ASSERT_TRUE(vt::test::spinUntil([&] { return m->state().is(SendModel::State::sent); }));
    EXPECT_EQ(server.postsTo(FakeWorkflowServer::deliverPath).size(), 1);
    ASSERT_EQ(footer.resultLabels().size(), 1);
    EXPECT_EQ(footer.resultLabels()[0]->text(), "Slack DM: 전달 완료");
    EXPECT_TRUE(footer.sendButton()->isVisible());

    // Ticking one target for attendees is enough to put the confirm sheet between the button and
    // the send.
    m->toggleAttendee(SendTargetKey::txt());
    footer.sendButton()->click();
    auto* sheet = openDialog<AttendeeConfirmSheet>();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(vt::test::plain(sheet->summaryLabel()->text()), "2명에게 회의록 txt를 보냅니다");
    sheet->cancelButton()->click();
    // Gives pending events a turn, so that a delivery set off by the cancelled sheet would have a
    // chance to appear in the count.
    QCoreApplication::processEvents();
    EXPECT_EQ(server.postsTo(FakeWorkflowServer::deliverPath).size(), 1);
    EXPECT_TRUE(m->attendeeChecked().contains(SendTargetKey::txt()));

    footer.startSend();
    sheet = openDialog<AttendeeConfirmSheet>();
    ASSERT_TRUE(sheet);
    // Skipping the attendees turns the sheet's send button into "send to me only", so the label
    // shows what the click will do.
    sheet->skipBox()->click();
    EXPECT_EQ(sheet->sendButton()->text(), "나에게만 보내기");
    sheet->sendButton()->click();
    // The state still reads sent from the first delivery, so waiting for sent would succeed at
    // once. The second post proves that a new send took place.
    ASSERT_TRUE(vt::test::spinUntil([&] { return server.postsTo(FakeWorkflowServer::deliverPath).size() == 2; }));
    // The server records the post before the client has handled the reply, so the end of the send
    // is awaited separately.
    ASSERT_TRUE(vt::test::spinUntil([&] { return !m->state().is(SendModel::State::sending); }));
    EXPECT_FALSE(server.bodiesTo(FakeWorkflowServer::deliverPath).last().contains("recipients"));
    // The skip held for that one send; the attendee tick is still set afterwards.
    EXPECT_TRUE(m->attendeeChecked().contains(SendTargetKey::txt()));

    // A failure shows its text and "다시 시도".
    server.setReply(FakeWorkflowServer::deliverPath, vt::test::LocalHttpServer::Response::text("", 502));
    // Clears the attendee tick, so the next click sends straight away with no sheet in between.
    m->toggleAttendee(SendTargetKey::txt());
    footer.sendButton()->click();
    ASSERT_TRUE(vt::test::spinUntil([&] { return m->state().is(SendModel::State::failed); }));
    EXPECT_TRUE(footer.retryButton()->isVisible());
    EXPECT_FALSE(footer.sendButton()->isVisible());
    ASSERT_EQ(footer.resultLabels().size(), 1);
    // The failing reply was an empty text with status 502, which the tooltip reports as HTTP 502
    // with 0자.
    EXPECT_EQ(footer.resultLabels()[0]->toolTip(), plainToolTip("Slack DM: 전송 실패 (HTTP 502, 0자)"));
    server.setReply(FakeWorkflowServer::deliverPath, vt::test::LocalHttpServer::Response::json(QJsonObject{}));
    footer.retryButton()->click();
    ASSERT_TRUE(vt::test::spinUntil([&] { return m->state().is(SendModel::State::sent); }));
}

// One target succeeds while another hangs, is cancelled and is then retried. The post counts show
// which of them the retry called: the DM stays at 1 and the workflow goes from 1 to 2.
TEST_F(SendFooterTest, EachTargetShowsItsOwnOutcomeAndRetryCallsOnlyWhatDidNotGoOut) {
    auto s = session();
    auto m = sendModel(s.get());
    m->addWorkflow(QStringLiteral("정리"), server.urlOf("/webhook/slow"));
    m->toggleAttendee(SendTargetKey::txt());
    // Makes sure an attendee share is really waiting; without it, the later check that a retry
    // opens no confirm sheet would prove nothing.
    ASSERT_TRUE(m->attendeeSharePending());
    server.setReply("/webhook/slow", std::nullopt); // never answers
    SendFooterView footer(s.get(), m.get(), nullptr);
    footer.show();

    // Sends through the model and not the button, so no confirm sheet opens despite the pending
    // attendee share.
    m->send(false);
    // The DM's outcome stands while the workflow is still under way, and the send can be stopped.
    ASSERT_TRUE(vt::test::spinUntil([&] { return footer.resultLabels().size() == 2 &&
                                                 footer.resultLabels()[1]->text() == "[정리] 전송중…"; }));
    EXPECT_EQ(footer.resultLabels()[0]->text(), "Slack DM: 전달 완료");
    EXPECT_TRUE(footer.cancelButton()->isVisible());
    EXPECT_FALSE(footer.sendButton()->isVisible());
    // The label can say 전송중 before the request has arrived. Cancelling after the server has it is
    // what makes the outcome unknown.
    ASSERT_TRUE(vt::test::spinUntil([&] { return server.postsTo("/webhook/slow").size() == 1; }));
    footer.cancelButton()->click();
    ASSERT_TRUE(vt::test::spinUntil([&] { return m->state().is(SendModel::State::failed); }));
    EXPECT_EQ(footer.resultLabels()[0]->text(), "Slack DM: 전달 완료");
    // Its request was out when the send was stopped.
    EXPECT_EQ(footer.resultLabels()[1]->text(), "[정리] 전송됐는지 확인되지 않음");
    EXPECT_FALSE(footer.cancelButton()->isVisible());

    // "다시 시도" asks nothing about attendees and calls only the workflow, once the user
    // says to send it again.
    server.setReply("/webhook/slow", vt::test::LocalHttpServer::Response::json(QJsonObject{}));
    ASSERT_TRUE(footer.retryButton()->isVisible() && footer.retryButton()->isEnabled());
    footer.retryButton()->click();
    // Looks through all top-level widgets, so even a confirm sheet that exists but is hidden would
    // fail.
    for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_FALSE(qobject_cast<AttendeeConfirmSheet*>(w));
    // The retry click returns while the question is still open, so the test can read the box and
    // answer it from the same thread.
    QMessageBox* question = footer.resendQuestion();
    ASSERT_TRUE(question && question->isVisible());
    EXPECT_EQ(vt::test::plain(question->text()), "정리에 다시 보낼까요?");
    answer(question, "다시 보내기");
    ASSERT_TRUE(vt::test::spinUntil([&] { return m->state().is(SendModel::State::sent); }));
    EXPECT_EQ(server.postsTo(FakeWorkflowServer::deliverPath).size(), 1);
    EXPECT_EQ(server.postsTo("/webhook/slow").size(), 2);
    EXPECT_EQ(footer.resultLabels()[1]->text(), "[정리] 전달됨");
}

// A delivery that was out when the program ended opens as unknown; 보내기 asks before
// sending it again, and the question's default answer sends nothing.
TEST_F(SendFooterTest, WhatMayHaveGoneOutIsSentAgainOnlyWhenTheUserSaysSo) {
    // Recreates the state after a crash: a kept transcript with one delivery in flight under the
    // id d-1 is reopened into the session.
    auto s = session();
    KeptTranscript kept = s->keptTranscript();
    kept.sends = {{std::nullopt, "Slack DM", "d-1", KeptSend::Outcome::inFlight, {}}};
    // Reopening comes before the send model is built, so the model and footer start from the
    // restored delivery.
    s->reopen(kept);
    auto m = sendModel(s.get());
    SendFooterView footer(s.get(), m.get(), nullptr);
    footer.show();
    ASSERT_EQ(footer.resultLabels().size(), 1);
    EXPECT_TRUE(footer.resultLabels()[0]->isVisible());
    EXPECT_EQ(footer.resultLabels()[0]->text(), "Slack DM: 전송됐는지 확인되지 않음");
    ASSERT_TRUE(footer.sendButton()->isVisible() && footer.sendButton()->isEnabled());

    footer.sendButton()->click();
    QMessageBox* question = footer.resendQuestion();
    ASSERT_TRUE(question && question->isVisible());
    EXPECT_EQ(vt::test::plain(question->text()), "Slack DM에 다시 보낼까요?");
    // Default and escape are the same button, so a stray Enter, Space or Escape leads to the
    // answer that sends nothing.
    EXPECT_EQ(question->defaultButton(), question->escapeButton());
    QTest::keyClick(question->defaultButton(), Qt::Key_Space); // the default answer
    // The footer has to let go of the answered box first; otherwise the next lookup could return
    // this one instead of a new question.
    ASSERT_TRUE(vt::test::spinUntil([&] { return !footer.resendQuestion(); }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(m->state().is(SendModel::State::idle));
    EXPECT_TRUE(server.postsTo(FakeWorkflowServer::deliverPath).isEmpty());
    EXPECT_EQ(footer.resultLabels()[0]->text(), "Slack DM: 전송됐는지 확인되지 않음");

    footer.sendButton()->click();
    question = footer.resendQuestion();
    ASSERT_TRUE(question);
    answer(question, "다시 보내기");
    ASSERT_TRUE(vt::test::spinUntil([&] { return m->state().is(SendModel::State::sent); }));
    const auto posts = server.bodiesTo(FakeWorkflowServer::deliverPath);
    ASSERT_EQ(posts.size(), 1);
    // Sending again under the same id ties the second try to the first, which may already have
    // arrived.
    EXPECT_EQ(posts[0].value("deliveryId").toString(), "d-1") << "the id of the try that may have arrived";
}

// A transcript that went out stays editable, and what is changed after the send is kept
// like any other edit until its window closes: a speaker named afterwards outlives a crash.
TEST_F(SendFooterTest, EditsAfterASendAreKeptUntilTheWindowCloses) {
    SessionModel* s = session().release(); // the window takes it
    const QString folder = s->sessionDirectory();
    // Turns on keeping the transcript on disk; the check below that a kept copy exists depends on
    // it.
    s->setKeepsTranscript(true);
    SessionWindowController window(s, dependencies(), store);
    vt::test::SessionCloseAnswers answers;
    window.setCloseQuestions(&answers);
    // Reads the folder anew on each call, so the checks see what is on disk and not what the model
    // holds in memory.
    const auto kept = [&] { return KeptTranscript::read(folder); };
    ASSERT_TRUE(kept());

    window.sendModel()->send(true);
    ASSERT_TRUE(vt::test::spinUntil([&] { return window.sendModel()->state().is(SendModel::State::sent); }));
    ASSERT_EQ(server.postsTo(FakeWorkflowServer::deliverPath).size(), 1);
    s->setSpeakerName("A", "김철수");
    ASSERT_TRUE(vt::test::spinUntil([&] {
        const auto k = kept();
        return k && k->speakerNames.value("A") == "김철수";
    }));
    // Saving the new speaker name must not lose the record of the delivery, so both are checked in
    // the same kept copy.
    ASSERT_EQ(kept()->sends.size(), 1);
    EXPECT_EQ(kept()->sends[0].outcome, KeptSend::Outcome::sent);

    window.window()->close();
    // Closing the window ends the keeping: nothing can be read from the folder any more.
    EXPECT_FALSE(kept());
}

// The sample flag goes from the session into the send model, and the footer then hides the
// settings and disables sending.
TEST_F(SendFooterTest, PracticeSessionsShowButNeverSend) {
    auto s = session(true);
    auto m = sendModel(s.get());
    SendFooterView footer(s.get(), m.get(), nullptr);
    footer.show();
    EXPECT_FALSE(footer.settingsButton()->isVisible());
    EXPECT_FALSE(footer.sendButton()->isEnabled());
    EXPECT_EQ(footer.sendButtonToolTip(), "튜토리얼에서는 보내지 않습니다");
    QCheckBox* txt = footer.chip(SendFooterView::Audience::me, SendTargetKey::txt());
    txt->click();
    // In an ordinary session this chip starts ticked and a click clears it; in a practice session
    // it reads ticked after the click.
    EXPECT_TRUE(txt->isChecked());
}

// The editors work on the send model and its store alone, so the model is built with no session
// and empty dependencies.
TEST_F(SendFooterTest, EditorsAddAndChangeTargets) {
    SendModel m(nullptr, false, store, {});
    m.addWorkflow("남의 훅", "http://elsewhere.example/x");
    SendSettingsSheet sheet(&m);
    // This address has both a foreign host and plain http; the foreign host is the reason that
    // gets shown.
    EXPECT_EQ(SendSettingsSheet::workflowDetail(m, m.workflows()[0]), "외부 주소 — 보낼 수 없음 · http://elsewhere.example/x");
    // Right host and https, but port 8443: the port alone is enough to refuse the address, with a
    // reason of its own.
    const QString plainPort = "https://" + Config::n8nBaseURL().host() + ":8443/x";
    m.addWorkflow("포트 훅", plainPort);
    EXPECT_EQ(SendSettingsSheet::workflowDetail(m, m.workflows()[1]), "다른 포트 — 보낼 수 없음 · " + plainPort);

    // No existing prompt is passed in, so saving appends a new one, which is why the result is
    // read from the end of the list.
    PromptSheet prompt(&m, std::nullopt);
    EXPECT_FALSE(prompt.saveButton()->isEnabled());
    prompt.nameField()->setText("할 일");
    EXPECT_TRUE(prompt.saveButton()->isEnabled());
    prompt.outputButton(SendPromptOutput::code)->click();
    // Choosing an output kind rewrites the instructions so that they end with that kind's fixed
    // closing rules.
    EXPECT_TRUE(prompt.instructionsEditor()->toPlainText().endsWith(SendPromptRules::tail(SendPromptOutput::code)));
    prompt.saveButton()->click();
    EXPECT_EQ(m.prompts().last().name, "할 일");
    EXPECT_EQ(m.prompts().last().output, SendPromptOutput::code);

    WorkflowSheet workflow(&m, std::nullopt);
    workflow.nameField()->setText("업로드");
    // Typed key by key, while the later addresses are set in one go; the hint has to follow both
    // ways of changing the field.
    QTest::keyClicks(workflow.urlField(), "http://elsewhere.example/y");
    EXPECT_TRUE(workflow.hintWarns());
    EXPECT_FALSE(workflow.saveButton()->isEnabled());
    EXPECT_EQ(workflow.hintLabel()->text(), WorkflowURLRule::registrationHint());
    workflow.urlField()->setText("http://" + Config::n8nBaseURL().host() + "/webhook/y");
    EXPECT_EQ(workflow.hintLabel()->text(), "사내 n8n 웹훅은 https 주소만 등록할 수 있습니다 (https://" +
                                                Config::n8nBaseURL().host() + ")");
    workflow.urlField()->setText(server.urlOf("/webhook/up"));
    EXPECT_FALSE(workflow.hintWarns());
    ASSERT_TRUE(workflow.saveButton()->isEnabled());
    workflow.saveButton()->click();
    EXPECT_EQ(m.workflows().last().url, server.urlOf("/webhook/up"));

    WorkflowTemplateGuide guide;
    EXPECT_EQ(guide.copyButton()->text(), "예시 워크플로 JSON 복사");
    guide.copyButton()->click();
    EXPECT_EQ(guide.copyButton()->text(), "복사됨");
    const QString first = QApplication::clipboard()->text();
    EXPECT_TRUE(first.contains("vellumtape-"));
    guide.copyButton()->click();
    // A second copy gives different text, so two pasted examples don't come out identical.
    EXPECT_NE(QApplication::clipboard()->text(), first);

    // The editor's "도움말" closes the editor, then the guide opens over the settings.
    sheet.show();
    sheet.addWorkflowButton()->click();
    // The editor may be deleted once it closes. The QPointer turns null in that case, so the check
    // after the help click holds for a hidden editor and a deleted one.
    const QPointer<WorkflowSheet> editor = sheet.findChild<WorkflowSheet*>();
    ASSERT_TRUE(editor && editor->isVisible());
    editor->helpButton()->click();
    EXPECT_FALSE(editor && editor->isVisible());
    // The guide appears on a later turn of the event loop. The one built above has no parent, so
    // this search can't find it by mistake.
    ASSERT_TRUE(vt::test::spinUntil([&] { return sheet.findChild<WorkflowTemplateGuide*>() != nullptr; }));
    EXPECT_TRUE(sheet.findChild<WorkflowTemplateGuide*>()->isVisible());
}
