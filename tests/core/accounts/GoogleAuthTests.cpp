/*
 * Drives GoogleAuth from sign-in to sign-out against a fake Google server, a played browser and a
 * credential store in memory. A sign-in opens the authorisation address, waits for the redirect on
 * a loopback port, exchanges the code at the token endpoint, checks the account and stores three
 * items; the tests follow that path and break it at its different steps. Later tests start from
 * stored items instead and move a frozen clock to force renewals. Replies are bent through the
 * fake's account, refreshFailure and intercept fields, so tests that loop over cases put these
 * back before the next round. The GoogleAuthPieces tests call static helpers and need no server.
 */
#include "VellumtapeCore/Accounts/CredentialStore.h"
#include "VellumtapeCore/Accounts/GoogleAuth.h"
#include "VellumtapeCore/Accounts/GoogleAuthError.h"
#include "VellumtapeCore/Accounts/LoopbackAuthListener.h"
#include "VellumtapeCore/Accounts/OAuthScopeCheck.h"
#include "VellumtapeCore/Config/Config.h"
#include "VellumtapeCore/Logging/DebugLog.h"
#include "VellumtapeCore/Net/HttpClient.h"
#include "tests/fakes/FakeGoogle.h"
#include "tests/support/Await.h"
#include "tests/support/MemoryCredentialBackend.h"
#include "tests/support/TestHome.h"

#include <QJsonDocument>
#include <QTcpSocket>
#include <QTimeZone>
#include <QTimer>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace vt;
using vt::test::await;
using vt::test::FakeGoogle;
using vt::test::spinUntil;

namespace {

// Members are built in the order they are declared, and that order matters: the environment
// variables and the endpoints are taken from google, so google has to stay above them, and the
// variables are set before auth is built.
class GoogleAuthTest : public vt::test::HomeTest {
protected:
    // The default account belongs to the organisation's domain in both its address and its hosted
    // domain, so it passes the account checks and a refusal case needs to spoil just one thing.
    // The body runs after the members below are built, so it may use them.
    GoogleAuthTest() {
        google.account.email = "Min.Ji@" + Config::organisationDomain();
        google.account.hd = Config::organisationDomain();
        auth.setBrowserOpener(google.browser());
    }

    // Runs the task to its end and returns the code of the error it threw, leaving the text in
    // lastMessage for the caller. A task that succeeds marks the test failed; the code returned
    // then is only a filler, so it does not matter that it may equal the expected one. Exceptions
    // of other types pass through.
    GoogleAuthErrorCode failure(QCoro::Task<QString>&& task) {
        try {
            await(std::move(task));
        } catch (const GoogleAuthError& e) {
            lastMessage = e.message();
            return e.code();
        }
        ADD_FAILURE() << "expected a GoogleAuthError";
        return GoogleAuthErrorCode::cancelled;
    }
    // A stored sign-in as the browser flow would leave it.
    void storeSignIn(const QStringList& scopes = {FakeGoogle::driveScope, FakeGoogle::calendarScope}) {
        // Only the store is filled, and auth holds no access token yet, so the first
        // validAccessToken() after this has to go to the token endpoint.
        creds->items.insert(CredentialKey::googleRefreshToken, google.issueRefreshToken(scopes));
        creds->items.insert(CredentialKey::googleEmail, google.account.email);
        creds->items.insert(CredentialKey::googleClientID, google.clientId);
    }
    void freezeClock(const QDateTime& t) {
        now = t;
        // The lambda reads the member each time it is called, so a test moves the clock by
        // assigning to now, without setting the clock again or sleeping.
        auth.setClock([this] { return now; });
    }
    quint16 redirectPort() const {
        // The port is chosen at run time, so it is taken from the redirect address inside the last
        // authorisation request. The value is percent-encoded there and must be decoded before
        // QUrl can find the port.
        return quint16(QUrl(QUrlQuery(google.lastAuthorizationUrl).queryItemValue("redirect_uri", QUrl::FullyDecoded)).port());
    }

    FakeGoogle google;
    vt::test::ScopedEnv clientId{"VELLUMTAPE_CLIENT_ID", google.clientId.toUtf8()};
    vt::test::ScopedEnv clientSecret{"VELLUMTAPE_CLIENT_SECRET", google.clientSecret.toUtf8()};
    vt::test::ScopedMemoryCredentials creds;
    GoogleAuth auth{google.endpoints()};
    QDateTime now;
    QString lastMessage;
};

// Tells whether something listens on a loopback port. The connection attempt ends in one of two
// states, connected or, when refused, back to unconnected; waiting for either keeps a closed port
// from costing the full waiting time.
bool portAccepts(quint16 port) {
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    spinUntil([&] { return s.state() == QAbstractSocket::ConnectedState || s.state() == QAbstractSocket::UnconnectedState; });
    return s.state() == QAbstractSocket::ConnectedState;
}

} // namespace

TEST_F(GoogleAuthTest, SignInWithThePlayedBrowserStoresTheAccount) {
    const QString email = await(auth.signIn());
    EXPECT_EQ(email, google.account.email); // capitals kept
    EXPECT_TRUE(creds->items.value(CredentialKey::googleRefreshToken).startsWith("1//0refresh-"));
    EXPECT_EQ(creds->items.value(CredentialKey::googleEmail), google.account.email);
    EXPECT_EQ(creds->items.value(CredentialKey::googleClientID), google.clientId);
    EXPECT_TRUE(auth.accessToken().has_value());
    EXPECT_TRUE(auth.idToken().has_value());
    EXPECT_TRUE(await(auth.isSignedIn()));
    EXPECT_EQ(await(auth.email()), std::optional<QString>(google.account.email));

    // The authorisation request: every item in its place.
    const QUrl url = google.lastAuthorizationUrl;
    EXPECT_EQ(url.path(), "/o/oauth2/v2/auth");
    QStringList names;
    // Keeps the text before each "=", in the order of the query, so the comparison below pins the
    // order of the parameters as well as their names.
    for (const QString& item : url.query(QUrl::FullyEncoded).split('&')) names << item.section('=', 0, 0);
    EXPECT_EQ(names, (QStringList{"client_id", "redirect_uri", "response_type", "scope", "code_challenge",
                                  "code_challenge_method", "state", "access_type", "prompt", "hd"}));
    const QUrlQuery q(url);
    auto item = [&](const char* k) { return q.queryItemValue(k, QUrl::FullyDecoded); };
    EXPECT_EQ(item("redirect_uri"), QStringLiteral("http://127.0.0.1:%1").arg(redirectPort()));
    EXPECT_EQ(item("scope"), Config::scopes().join(' '));
    EXPECT_EQ(item("code_challenge_method"), "S256");
    // An S256 challenge is a SHA-256 digest of 32 bytes in base64url without padding: 256 bits at
    // 6 bits a character need 43 characters.
    EXPECT_EQ(item("code_challenge").size(), 43);
    EXPECT_EQ(item("state").size(), 32);
    EXPECT_EQ(item("access_type"), "offline");
    EXPECT_EQ(item("prompt"), "consent");
    EXPECT_EQ(item("hd"), Config::organisationDomain());

    // The code exchange: the six fields, the verifier that matches the challenge.
    const auto tokenRequests = google.requests("POST", "/token");
    ASSERT_EQ(tokenRequests.size(), 1);
    const QUrlQuery form(QString::fromLatin1(tokenRequests[0].body));
    QStringList fields;
    for (const auto& [k, v] : form.queryItems()) fields << k;
    // Sorted because only the set of fields matters here, unlike the address above, where the
    // order is compared too.
    fields.sort();
    EXPECT_EQ(fields, (QStringList{"client_id", "client_secret", "code", "code_verifier", "grant_type", "redirect_uri"}));
    // Hashing the verifier sent with the code must give the challenge sent earlier through the
    // browser; the server compares the same pair before it hands out tokens.
    EXPECT_EQ(GoogleAuth::codeChallenge(form.queryItemValue("code_verifier", QUrl::FullyDecoded)), item("code_challenge"));
    EXPECT_EQ(google.codeExchanges, 1);

    // The browser was told to go back to the program, and the port is closed.
    ASSERT_TRUE(spinUntil([&] { return google.lastLoopbackReply.contains("</p>"); }));
    EXPECT_TRUE(google.lastLoopbackReply.contains("로그인 완료"));
    // The port is probed only after the reply has arrived, since the page is still being sent over
    // that listener when the sign-in returns.
    EXPECT_FALSE(portAccepts(redirectPort()));

    // Nothing secret reached the log.
    for (const auto& e : DebugLog::shared().entries()) {
        EXPECT_FALSE(e.message.contains("ya29.") || e.message.contains("1//0") || e.message.contains("4/0A") ||
                     e.message.contains(form.queryItemValue("code_verifier")))
            << e.message.toStdString();
    }
}

TEST_F(GoogleAuthTest, RefusedSignInsStoreNothing) {
    // One way to spoil a sign-in: arrange changes the fake, and expected is the code the caller
    // must see. Arrange may touch the account, browserMode and intercept, the three things the
    // loop restores; a case that changes something else needs its own reset there.
    struct Case {
        const char* name;
        std::function<void(FakeGoogle&)> arrange;
        GoogleAuthErrorCode expected;
    };
    const Case cases[] = {
        {"state differs", [](FakeGoogle& g) { g.browserMode = FakeGoogle::BrowserMode::tamperState; }, GoogleAuthErrorCode::cancelled},
        {"no code", [](FakeGoogle& g) { g.browserMode = FakeGoogle::BrowserMode::dropCode; }, GoogleAuthErrorCode::cancelled},
        {"consent refused", [](FakeGoogle& g) { g.account.consents = false; }, GoogleAuthErrorCode::cancelled},
        {"another domain", [](FakeGoogle& g) { g.account.email = "minji@gmail.com"; g.account.hd.reset(); }, GoogleAuthErrorCode::wrongDomain},
        {"look-alike domain", [](FakeGoogle& g) { g.account.email = "a@evil" + Config::organisationDomain(); }, GoogleAuthErrorCode::wrongDomain},
        {"e-mail not verified", [](FakeGoogle& g) { g.account.emailVerified = false; }, GoogleAuthErrorCode::wrongDomain},
        {"e-mail verified absent", [](FakeGoogle& g) { g.account.emailVerified = QJsonValue(); }, GoogleAuthErrorCode::wrongDomain},
        {"hosted domain differs", [](FakeGoogle& g) { g.account.hd = QStringLiteral("other.example"); }, GoogleAuthErrorCode::wrongDomain},
        {"drive scope unticked", [](FakeGoogle& g) { g.account.grantedScopes = {FakeGoogle::calendarScope, "openid", "email"}; },
         GoogleAuthErrorCode::driveScopeMissing},
        {"no id token", [](FakeGoogle& g) { g.account.includeIdToken = false; }, GoogleAuthErrorCode::tokenExchange},
        {"code refused", [](FakeGoogle& g) {
             g.intercept = [](const FakeGoogle::Request& r) -> std::optional<FakeGoogle::Response> {
                 // Returning nothing lets the fake answer as usual, so the browser part of the
                 // flow still works and only the code exchange is refused.
                 if (r.path != "/token") return std::nullopt;
                 return FakeGoogle::Response::json(QJsonObject{{"error", "invalid_grant"}, {"error_description", "Bad Request"}}, 400);
             };
         }, GoogleAuthErrorCode::tokenExchange},
    };
    // A tampered state never reaches the sign-in (the listener waits for the real redirect),
    // so that case ends at the redirect's time limit.
    auth.setRedirectTimeout(std::chrono::seconds(3));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The copy is taken before arrange runs, so it holds the good account to go back to.
        FakeGoogle::Account fresh = google.account;
        c.arrange(google);
        EXPECT_EQ(failure(auth.signIn()), c.expected);
        // The store starts empty and must be empty after every case, including those refused only
        // after the token exchange, when a refresh token may already have been issued.
        EXPECT_TRUE(creds->items.isEmpty());
        EXPECT_FALSE(portAccepts(redirectPort()));
        if (c.expected == GoogleAuthErrorCode::wrongDomain) {
            // The text quotes the address that was refused, so this has to be compared before the
            // account is restored below.
            EXPECT_EQ(lastMessage, Config::organisationDomain() + " 계정으로 로그인해야 합니다. (" + google.account.email + ")");
        }
        google.account = fresh;
        google.browserMode = FakeGoogle::BrowserMode::follow;
        google.intercept = nullptr;
    }
    // The last two texts.
    google.account.includeIdToken = false;
    // The code was covered by the "no id token" case; this run is for the message alone. The
    // exchange itself succeeded, which is why the text carries HTTP 200.
    failure(auth.signIn());
    EXPECT_EQ(lastMessage, "토큰 교환 실패 (HTTP 200): id_token을 해석할 수 없습니다");
}

// The sign-in ends as soon as the redirect is refused; the browser still gets its page.
TEST_F(GoogleAuthTest, ARefusedRedirectStillShowsTheFailurePage) {
    const std::pair<const char*, std::function<void(FakeGoogle&)>> cases[] = {
        {"consent refused", [](FakeGoogle& g) { g.account.consents = false; }},
        {"no code", [](FakeGoogle& g) { g.browserMode = FakeGoogle::BrowserMode::dropCode; }},
    };
    for (const auto& [name, arrange] : cases) {
        SCOPED_TRACE(name);
        arrange(google);
        EXPECT_EQ(failure(auth.signIn()), GoogleAuthErrorCode::cancelled);
        // The sign-in fails before the browser has finished reading, so the page is compared only
        // once the fake has seen its connection close.
        ASSERT_TRUE(spinUntil([&] { return google.loopbackClosed; }));
        // Compared whole with the listener's own failure reply, so a page cut short by the early
        // end of the sign-in would fail here.
        EXPECT_EQ(google.lastLoopbackReply, LoopbackAuthListener::replyFor(false));
        EXPECT_TRUE(google.lastLoopbackReply.contains("로그인 실패"));
        google.account.consents = true;
        google.browserMode = FakeGoogle::BrowserMode::follow;
    }
}

TEST_F(GoogleAuthTest, WithoutAClientNothingStarts) {
    // Hides the fixture's client id for the length of this test; the outer value comes back when
    // the object goes out of scope.
    vt::test::ScopedEnv noId("VELLUMTAPE_CLIENT_ID", "");
    EXPECT_EQ(failure(auth.signIn()), GoogleAuthErrorCode::clientNotConfigured);
    // The missing client must be noticed before a browser is started, not after the user has gone
    // through a consent page.
    EXPECT_EQ(google.browserOpens, 0);
    // It names what this build reads, and the way to try it without an account.
    EXPECT_EQ(lastMessage, "Google OAuth 클라이언트가 이 빌드에 들어 있지 않습니다.\n"
                           "CMake 캐시 변수 VELLUMTAPE_GOOGLE_CLIENT_ID 와 VELLUMTAPE_GOOGLE_CLIENT_SECRET 으로 다시 빌드하거나, "
                           "환경 변수 VELLUMTAPE_CLIENT_ID 와 VELLUMTAPE_CLIENT_SECRET 을 주고 실행하세요.\n"
                           "계정 없이 모든 기능을 써 보려면 scripts/try-with-fakes 로 실행하세요.");
}

TEST_F(GoogleAuthTest, ABrowserThatNeverComesBackEndsCancelledAndClosesThePort) {
    google.browserMode = FakeGoogle::BrowserMode::stayIdle;
    // With a browser that stays idle, nothing but this limit can end the sign-in, so it is made
    // short.
    auth.setRedirectTimeout(std::chrono::milliseconds(300));
    EXPECT_EQ(failure(auth.signIn()), GoogleAuthErrorCode::cancelled);
    EXPECT_EQ(lastMessage, "로그인이 취소되었습니다.");
    EXPECT_FALSE(portAccepts(redirectPort()));
}

// The user gives up a sign-in whose browser never came back: it ends at once, long before
// its time limit, and its port is closed.
TEST_F(GoogleAuthTest, AGivenUpSignInEndsAtOnceAndClosesThePort) {
    google.browserMode = FakeGoogle::BrowserMode::stayIdle;
    CancelSource giveUp;
    // The timer fires inside the event loop that runs while the sign-in is awaited. The redirect
    // limit is left as it was, so the cancel token is what has to end the wait.
    QTimer::singleShot(200, [&giveUp] { giveUp.cancel(); });
    EXPECT_EQ(failure(auth.signIn(giveUp.token())), GoogleAuthErrorCode::cancelled);
    EXPECT_FALSE(portAccepts(redirectPort()));
    EXPECT_TRUE(creds->items.isEmpty());
}

// A keyring that cannot keep the account makes the sign-in fail, saying what to do, and
// leaves nothing behind: not half the items, not the session's tokens.
TEST_F(GoogleAuthTest, ASignInTheStoreCannotKeepFailsAndKeepsNothing) {
    creds->refuseWrites = true;
    EXPECT_EQ(failure(auth.signIn()), GoogleAuthErrorCode::credentialNotStored);
    EXPECT_TRUE(lastMessage.contains(QStringLiteral("키링(Secret Service)"))) << lastMessage.toStdString();
    // At least one write was tried, so the failure comes from the store's refusal and not from an
    // earlier step.
    EXPECT_GE(creds->writes, 1);
    EXPECT_TRUE(creds->items.isEmpty());
    EXPECT_FALSE(await(auth.isSignedIn()));
    // The exchange had already produced tokens when the store refused. They must go too, or the
    // session would work until a restart and then be gone.
    EXPECT_FALSE(auth.accessToken());
    EXPECT_FALSE(auth.idToken());
    EXPECT_FALSE(portAccepts(redirectPort()));

    // A store that keeps the first item but refuses a later one leaves no half account.
    class RefusesTheEmail : public vt::test::MemoryCredentialBackend {
    public:
        QCoro::Task<bool> write(QString key, QString value) override {
            // Refuses one key and keeps the others. Whatever was stored before the refusal has to
            // be removed again by the sign-in, which is what the empty map below shows.
            if (key == CredentialKey::googleEmail) co_return false;
            items.insert(key, value);
            co_return true;
        }
    };
    auto partial = std::make_shared<RefusesTheEmail>();
    CredentialStore::overrideForTesting(partial);
    EXPECT_EQ(failure(auth.signIn()), GoogleAuthErrorCode::credentialNotStored);
    EXPECT_TRUE(partial->items.isEmpty());
    // Puts the fixture's backend back in place of the local one, so the rest of the fixture's life
    // runs on the store it set up.
    CredentialStore::overrideForTesting(creds.backend);
}

// A desktop that cannot open the sign-in page: the window is told the address at once and
// the sign-in goes on waiting, so the address opened by hand still signs in; a caller
// with nowhere to show the address gets the failure at once.
TEST_F(GoogleAuthTest, AnAddressTheDesktopCannotOpenIsReportedAtOnce) {
    const auto playBrowser = google.browser();
    // Reports the failure from inside the opener itself, so the sign-in must cope with being told
    // before the opener has even returned.
    auth.setBrowserOpener([](const QUrl&, std::function<void()> failed) { failed(); });
    QUrl reported;
    int reports = 0;
    const QString email = await(auth.signIn({}, [&](const QUrl& url) {
        ++reports;
        reported = url;
        // Posted to the event loop rather than called here, so the callback returns first and the
        // redirect arrives as it would from a user acting later.
        QTimer::singleShot(0, [playBrowser, url] { playBrowser(url); }); // the user pastes it
    }));
    EXPECT_EQ(email, google.account.email);
    EXPECT_EQ(reports, 1);
    // The address shown must be the one the sign-in is waiting on, with the same state and
    // challenge; a newly built one would be refused at the redirect.
    EXPECT_EQ(reported, google.lastAuthorizationUrl);
    EXPECT_EQ(QUrlQuery(reported).queryItemValue("client_id"), google.clientId);

    auth.setRedirectTimeout(std::chrono::seconds(5)); // a sign-in that waited for nothing ends cancelled
    // No callback is passed this time, so nobody could open the address by hand and waiting would
    // be pointless. The code tells this apart from a wait that ran out, which gives cancelled.
    EXPECT_EQ(failure(auth.signIn()), GoogleAuthErrorCode::browserNotOpened);
    EXPECT_TRUE(lastMessage.startsWith(QStringLiteral("브라우저를 열지 못했습니다"))) << lastMessage.toStdString();
}

// The address is offered when the desktop says it failed, and also when it took the page
// quietly and no redirect came a few seconds on (GNOME's `gio open` ends cleanly when the
// browser it starts fails); either way the sign-in goes on waiting, and the address
// opened by hand signs in. A browser that answers in time gets no offer.
TEST_F(GoogleAuthTest, TheAddressIsOfferedWhenThePageFailsOrNoRedirectComes) {
    using Why = SignInAddress::Why;
    const auto playBrowser = google.browser();
    enum class Opener { fails, takesItQuietly, showsThePage };
    const struct {
        const char* name;
        Opener opener;
        std::chrono::milliseconds offerDelay;
        // The reasons expected, in order; an empty list means that no offer may be made.
        std::vector<Why> offers;
    } cases[] = {
        {"the opener fails", Opener::fails, std::chrono::milliseconds(50), {Why::notOpened}},
        {"the opener takes the page and nothing shows", Opener::takesItQuietly, std::chrono::milliseconds(50),
         {Why::noRedirectYet}},
        // However slow this machine, the redirect comes before the offer would.
        {"the browser shows the page", Opener::showsThePage, std::chrono::seconds(60), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auth.setAddressOfferDelay(c.offerDelay);
        auth.setRedirectTimeout(std::chrono::seconds(90)); // a sign-in that never offers fails, not hangs
        // The quiet opener neither calls failed nor plays the browser, so only the offer delay can
        // bring that sign-in forward.
        auth.setBrowserOpener([&c, playBrowser](const QUrl& url, std::function<void()> failed) {
            if (c.opener == Opener::fails) failed();
            else if (c.opener == Opener::showsThePage) playBrowser(url);
        });
        std::vector<Why> offers;
        QUrl offered;
        const QString email = await(auth.signIn({}, [&](const QUrl& url, Why why) {
            offers.push_back(why);
            offered = url;
            QTimer::singleShot(0, [playBrowser, url] { playBrowser(url); }); // the user pastes it
        }));
        EXPECT_EQ(email, google.account.email);
        // The whole list is compared, so a second offer in the same sign-in fails too, for
        // instance one for the failed opener followed by one for the delay.
        EXPECT_EQ(offers, c.offers);
        if (!offers.empty()) {
            EXPECT_EQ(offered, google.lastAuthorizationUrl);
        }
        // Clears the stored account and the held tokens, so the next round signs in from nothing.
        await(auth.signOut());
    }
}

TEST_F(GoogleAuthTest, AReplyWithoutRefreshTokenKeepsTheStoredOne) {
    // Stands for a token kept from an earlier sign-in. The reply below brings none, and writing an
    // empty value over this one would leave an account that cannot be renewed.
    creds->items.insert(CredentialKey::googleRefreshToken, "1//earlier");
    google.account.issueRefreshToken = false;
    google.account.expiresIn.reset();
    // Frozen so that the expiry can be compared exactly; with a running clock it would differ by
    // the time the sign-in took.
    freezeClock(QDateTime::currentDateTimeUtc());
    await(auth.signIn());
    EXPECT_EQ(creds->items.value(CredentialKey::googleRefreshToken), "1//earlier");
    EXPECT_EQ(creds->items.value(CredentialKey::googleEmail), google.account.email);
    EXPECT_EQ(creds->items.value(CredentialKey::googleClientID), google.clientId);
    EXPECT_EQ(auth.accessTokenExpiry(), now.addSecs(3600)); // no "expires_in": one hour
}

TEST_F(GoogleAuthTest, AccessTokensAreRenewedAtTheSixtySecondMargin) {
    storeSignIn();
    // A life of 120 seconds with a margin of 60 leaves the token usable for the first 60 seconds:
    // it is held at 59 and renewed at 60, so the margin itself already counts as stale.
    google.account.expiresIn = 120;
    const QDateTime t0 = QDateTime::currentDateTimeUtc();
    freezeClock(t0);
    const QString first = await(auth.validAccessToken());
    EXPECT_EQ(google.refreshRequests, 1);
    EXPECT_EQ(auth.accessTokenExpiry(), t0.addSecs(120));

    now = t0.addSecs(59); // 61 s left: still good
    EXPECT_EQ(await(auth.validAccessToken()), first);
    EXPECT_EQ(google.refreshRequests, 1);

    now = t0.addSecs(60); // 60 s left: renewed
    const QString second = await(auth.validAccessToken());
    EXPECT_NE(second, first);
    EXPECT_EQ(google.refreshRequests, 2);

    // The refresh request itself.
    const QUrlQuery form(QString::fromLatin1(google.requests("POST", "/token").last().body));
    EXPECT_EQ(form.queryItemValue("grant_type"), "refresh_token");
    EXPECT_EQ(form.queryItemValue("refresh_token", QUrl::FullyDecoded), creds->items.value(CredentialKey::googleRefreshToken));
    // The count catches an extra field that the named checks above would let through.
    EXPECT_EQ(form.queryItems().size(), 4);
    EXPECT_EQ(google.requests("POST", "/token").last().header("content-type"), "application/x-www-form-urlencoded");
}

// Google forgot the access token (its restart): calls that meet the 401 while one renewal
// is under way wait for it, so one renewal serves them all, and its failure fails each once.
TEST_F(GoogleAuthTest, CallsRefusedDuringARenewalShareIt) {
    struct Case {
        const char* name;
        // What the token endpoint answers to the renewal; nothing lets the fake renew as usual.
        std::optional<FakeGoogle::Response> refreshFailure;
    };
    const Case cases[] = {
        {"renewed", std::nullopt},
        {"renewal fails", FakeGoogle::Response::json(QJsonObject{{"error", "backendError"}}, 500)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        creds->items.clear();
        storeSignIn();
        // A new object for each case, so no token or finished renewal from the case before can
        // answer the calls.
        GoogleAuth session(google.endpoints());
        // Gets a token first. Without one the calls below would renew before sending, and there
        // would be no 401 to share.
        await(session.validAccessToken());
        // The fake counts over the whole test, so each case measures from its own start.
        const int before = google.refreshRequests;
        google.forgetAccessTokens();
        google.refreshFailure = c.refreshFailure;
        google.tokenReplyDelayMs = 600; // the renewal is still out when the other refusals come back
        const auto call = [&] {
            HttpRequest request;
            request.url = google.baseUrl().resolved(QUrl("calendar/v3/colors"));
            return session.sendAuthorized(std::move(request));
        };
        QCoro::Task<HttpResponse> first = call();
        // QCoro tasks start running when they are created, so the first call is already on its way
        // here. Waiting until its renewal has reached the server makes sure the next two calls
        // begin while that renewal is open.
        ASSERT_TRUE(spinUntil([&] { return google.refreshRequests == before + 1; }));
        QCoro::Task<HttpResponse> second = call();
        QCoro::Task<HttpResponse> third = call();
        std::vector<QCoro::Task<HttpResponse>> calls;
        calls.push_back(std::move(first));
        calls.push_back(std::move(second));
        calls.push_back(std::move(third));
        // Each task is awaited on its own, so one that was never resumed, or that got no error of
        // its own when the renewal failed, shows up here.
        for (auto& task : calls) {
            if (c.refreshFailure) {
                try {
                    await(std::move(task));
                    ADD_FAILURE() << "the failed renewal fails every call";
                } catch (const GoogleAuthError& e) {
                    EXPECT_EQ(e.code(), GoogleAuthErrorCode::tokenExchange);
                }
            } else {
                EXPECT_EQ(await(std::move(task)).status, 200);
            }
        }
        EXPECT_EQ(google.refreshRequests, before + 1) << "one renewal for the three refusals";
        // The next case signs in and renews once before its own setup, so the delay and the
        // failure must be gone by then.
        google.tokenReplyDelayMs = 0;
        google.refreshFailure.reset();
    }
}

TEST_F(GoogleAuthTest, ARevokedRefreshTokenSignsOutAndCallsTheHandlerOnce) {
    storeSignIn();
    int invalidated = 0;
    // Counts the calls, since the handler must run once for the lost session and not again for
    // each later request.
    auth.setSessionInvalidatedHandler([&] { ++invalidated; });
    google.refreshFailure = FakeGoogle::Response::json(
        QJsonObject{{"error", "invalid_grant"}, {"error_description", "Token has been expired or revoked."}}, 401);
    EXPECT_EQ(failure(auth.validAccessToken()), GoogleAuthErrorCode::notSignedIn);
    EXPECT_EQ(invalidated, 1);
    EXPECT_TRUE(creds->items.isEmpty());
    EXPECT_FALSE(auth.accessToken() || auth.idToken());
    EXPECT_EQ(DebugLog::shared().entries().last().message, "refresh token이 폐기되었습니다 — 재로그인 필요");
    // Signed out now: the next call asks nobody and calls no handler.
    EXPECT_EQ(failure(auth.validAccessToken()), GoogleAuthErrorCode::notSignedIn);
    EXPECT_EQ(invalidated, 1);
    // Still one after two calls: the second found no refresh token and ended without asking the
    // server.
    EXPECT_EQ(google.refreshRequests, 1);
}

TEST_F(GoogleAuthTest, OtherRefusalsKeepTheSession) {
    storeSignIn();
    int invalidated = 0;
    auth.setSessionInvalidatedHandler([&] { ++invalidated; });
    // The same error word as for a revoked token, but with a server error status. The word alone
    // must not sign the user out, because a 500 may pass.
    google.refreshFailure = FakeGoogle::Response::json(QJsonObject{{"error", "invalid_grant"}}, 500);
    EXPECT_EQ(failure(auth.validAccessToken()), GoogleAuthErrorCode::tokenExchange);
    EXPECT_EQ(lastMessage, R"(토큰 교환 실패 (HTTP 500): {"error":"invalid_grant"})");
    EXPECT_EQ(invalidated, 0);
    // The refresh token, the e-mail and the client id from storeSignIn() are still there, so a
    // later call can try again.
    EXPECT_EQ(creds->items.size(), 3);

    // A 2xx without an access token drops the session, like a revoked token.
    google.refreshFailure = FakeGoogle::Response::json(QJsonObject{{"token_type", "Bearer"}}, 200);
    EXPECT_EQ(failure(auth.validAccessToken()), GoogleAuthErrorCode::notSignedIn);
    EXPECT_EQ(invalidated, 1);
    EXPECT_TRUE(creds->items.isEmpty());
}

TEST_F(GoogleAuthTest, ASignOutDuringARefreshKeepsTheSessionGone) {
    storeSignIn();
    // Holds the reply back long enough for the sign-out to finish while the refresh is still
    // waiting.
    google.tokenReplyDelayMs = 300;
    QCoro::Task<QString> refresh = auth.validAccessToken();
    ASSERT_TRUE(spinUntil([&] { return google.refreshRequests == 1; }));
    await(auth.signOut());
    // The reply that arrives now carries good tokens, yet the call must fail and drop them.
    // Storing them would bring back the session the user has just ended.
    EXPECT_EQ(failure(std::move(refresh)), GoogleAuthErrorCode::notSignedIn);
    EXPECT_EQ(lastMessage, GoogleAuthError::notSignedIn().message());
    EXPECT_FALSE(auth.accessToken() || auth.idToken());
    EXPECT_TRUE(creds->items.isEmpty());
    EXPECT_FALSE(await(auth.isSignedIn()));
}

TEST_F(GoogleAuthTest, IdTokensAreRenewedWithTheirOwnExpiry) {
    storeSignIn();
    // The "exp" claim is set in whole seconds, so the start time is cut to whole seconds too;
    // leftover milliseconds would make the expiry comparisons fail.
    const QDateTime t0 = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), QTimeZone::utc());
    freezeClock(t0);
    google.account.idTokenExp = t0.toSecsSinceEpoch() + 30; // stale by the margin at once
    // First renewal: it brings an access token with a long life and an id token with only 30
    // seconds, less than the 60 second margin.
    await(auth.validAccessToken());
    EXPECT_EQ(auth.idTokenExpiry(), t0.addSecs(30));
    // The access token is good for an hour, yet a stale id token renews it.
    google.account.idTokenExp = t0.toSecsSinceEpoch() + 3600;
    const QString id = await(auth.validIDToken());
    EXPECT_EQ(google.refreshRequests, 2);
    EXPECT_EQ(auth.idTokenExpiry(), t0.addSecs(3600));
    // The new id token has an hour left, so it is returned as held and the count below stays at
    // two.
    EXPECT_EQ(await(auth.validIDToken()), id);
    EXPECT_EQ(google.refreshRequests, 2);

    // A refresh reply without an id token keeps the one held.
    google.account.includeIdToken = false;
    // Ten seconds before the hour is up the access token is inside its margin, so the next call
    // renews it, this time with a reply that lacks an id token.
    now = t0.addSecs(3590);
    await(auth.validAccessToken());
    EXPECT_EQ(auth.idToken(), std::optional<QString>(id));
}

// Lifetimes and tokens from the token endpoint are checked before they are used: an
// absurd lifetime must neither overflow the conversion nor make every call refresh.
TEST_F(GoogleAuthTest, RefreshRepliesWithBadValuesAreClampedOrRefused) {
    struct Case {
        const char* name;
        QJsonObject reply;
        std::optional<qint64> expirySeconds; // nothing: the session is dropped
    };
    // Far beyond the range of a 64-bit integer, so it has to be limited as a floating-point number
    // before it is converted.
    const QJsonValue huge(1e300);
    const Case cases[] = {
        {"negative lifetime", {{"access_token", "ya29.a"}, {"expires_in", -5}}, 3600},
        {"lifetime beyond a day", {{"access_token", "ya29.b"}, {"expires_in", huge}}, 86'400},
        {"lifetime as a string", {{"access_token", "ya29.c"}, {"expires_in", "120"}}, 3600},
        {"an empty access token", {{"access_token", ""}, {"expires_in", 3599}}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        storeSignIn();
        // With no handler set, the case that drops the session also shows that a lost session
        // needs none.
        auth.setSessionInvalidatedHandler(nullptr);
        const QDateTime t0 = QDateTime::fromSecsSinceEpoch(1'800'000'000, QTimeZone::utc());
        freezeClock(t0);
        const QJsonObject reply = c.reply;
        // Shared and captured by value, because the interceptor stays installed in the fake after
        // this round's locals are gone.
        auto asked = std::make_shared<int>(0);
        google.intercept = [reply, asked](const FakeGoogle::Request& r) -> std::optional<FakeGoogle::Response> {
            if (r.path != "/token") return std::nullopt;
            ++*asked;
            return FakeGoogle::Response::json(reply, 200);
        };
        if (!c.expirySeconds) {
            EXPECT_EQ(failure(auth.validAccessToken()), GoogleAuthErrorCode::notSignedIn);
            EXPECT_FALSE(auth.accessToken());
            // The session is already dropped, so there is no expiry to compare and nothing to sign
            // out of.
            continue;
        }
        const QString token = await(auth.validAccessToken());
        EXPECT_EQ(token, c.reply.value("access_token").toString());
        // A value that cannot be used gives the default hour: -5 and the string "120" both become
        // 3600, not 120. A number that is merely too large is cut to a day, so 1e300 becomes
        // 86400.
        EXPECT_EQ(auth.accessTokenExpiry(), t0.addSecs(*c.expirySeconds));
        EXPECT_EQ(await(auth.validAccessToken()), token); // held, not refreshed on every call
        EXPECT_EQ(*asked, 1);
        await(auth.signOut());
    }
    google.intercept = nullptr;
}

TEST_F(GoogleAuthTest, RememberReadsTheExpiryClaim) {
    freezeClock(QDateTime::fromSecsSinceEpoch(1'800'000'000, QTimeZone::utc()));
    // Builds a token around the given claims: the payload is base64url without padding, as in a
    // real JWT. The other two pieces are fixed, since only the claims vary between these checks.
    auto jwt = [](const QByteArray& payload) {
        return QString::fromLatin1("eyJhbGciOiJSUzI1NiJ9." + payload.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals) + ".sig");
    };
    auth.remember(jwt(R"({"email":"a@b","exp":1900000000})"));
    EXPECT_EQ(auth.idTokenExpiry(), QDateTime::fromSecsSinceEpoch(1'900'000'000, QTimeZone::utc()));
    auth.remember(jwt(R"({"email":"a@b","exp":1900000000.5})"));
    // Fractions of a second are kept: 1900000000.5 seconds become 1900000000500 milliseconds.
    EXPECT_EQ(auth.idTokenExpiry()->toMSecsSinceEpoch(), 1'900'000'000'500);
    auth.remember(jwt(R"({"email":"a@b"})"));
    // Without an expiry claim the token is taken to last 3000 seconds from now, shorter than the
    // hour assumed for an access token.
    EXPECT_EQ(auth.idTokenExpiry(), now.addSecs(3000));
    // A claim too large to convert counts as none.
    auth.remember(jwt(R"({"email":"a@b","exp":1e300})"));
    EXPECT_EQ(auth.idTokenExpiry(), now.addSecs(3000));
    const auto held = auth.idToken();
    auth.remember(QStringLiteral("not-a-jwt"));
    auth.remember(std::nullopt);
    // Neither a string that is not a JWT nor a missing token may replace the one held, so a poor
    // reply does not cost a working token.
    EXPECT_EQ(auth.idToken(), held);
}

TEST_F(GoogleAuthTest, TheHeaderCarriesTheIdTokenOrNothing) {
    HttpRequest bare;
    // Having no token is not an error for this call: it gives nothing instead of throwing, and the
    // request goes out without the header. The log line checked below is the trace that remains.
    const auto none = await(auth.idTokenForHeader());
    EXPECT_EQ(none, std::nullopt);
    GoogleAuth::applyIdTokenHeader(bare, none);
    EXPECT_TRUE(bare.headers.empty());
    EXPECT_EQ(DebugLog::shared().entries().last().message, "id_token을 구하지 못해 헤더 없이 보냄: 로그인이 필요합니다.");

    storeSignIn();
    const auto token = await(auth.idTokenForHeader());
    ASSERT_TRUE(token.has_value());
    HttpRequest withToken;
    GoogleAuth::applyIdTokenHeader(withToken, token);
    ASSERT_EQ(withToken.headers.size(), 1u);
    EXPECT_EQ(withToken.headers[0].first, "X-Vellumtape-IdToken");
    EXPECT_EQ(withToken.headers[0].second, token->toUtf8()); // the token itself, no scheme word

    await(auth.signOut());
    EXPECT_EQ(await(auth.idTokenForHeader()), std::nullopt);
}

TEST_F(GoogleAuthTest, PurgeIfClientChanged) {
    // One state of the store and the build: whether a refresh token is held, the client id
    // recorded with it, the client id configured now, and whether the account must be dropped.
    struct Case {
        bool refresh;
        std::optional<QString> stored;
        QByteArray configured;
        bool purged;
    };
    // A token is dropped when its recorded client differs from the configured one, and a missing
    // or empty record counts as different. With no refresh token there is nothing to drop, and
    // with no configured client there is nothing to compare, so both leave the store alone.
    const Case cases[] = {
        {false, "A", "B", false}, {true, std::nullopt, "A", true}, {true, "A", "A", false},
        {true, "A", "B", true},   {true, "", "A", true},           {true, "A", "", false},
        {true, std::nullopt, "", false},
    };
    for (const Case& c : cases) {
        creds->items.clear();
        if (c.refresh) creds->items.insert(CredentialKey::googleRefreshToken, "1//r");
        if (c.stored) creds->items.insert(CredentialKey::googleClientID, *c.stored);
        // Lives for one round, so the fixture's client id is back before the next case sets its
        // own.
        vt::test::ScopedEnv configured("VELLUMTAPE_CLIENT_ID", c.configured);
        EXPECT_EQ(await(auth.purgeIfClientChanged()), c.purged) << c.stored.value_or("-").toStdString() << c.configured.constData();
        // The token remains exactly when it was there and was not purged, so a purge that only
        // reports itself would fail.
        EXPECT_EQ(creds->items.contains(CredentialKey::googleRefreshToken), c.refresh && !c.purged);
    }
}

TEST(GoogleAuthPieces, PkceAndRandomStrings) {
    // RFC 7636, appendix B.
    EXPECT_EQ(GoogleAuth::codeChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    EXPECT_EQ(GoogleAuth::randomURLSafeString(0), "");
    // Long enough to meet the whole alphabet: 4000 draws from 66 characters give about 60 of each,
    // so the chance that one is missing is negligible.
    const QString s = GoogleAuth::randomURLSafeString(4000);
    EXPECT_EQ(s.size(), 4000);
    QSet<QChar> seen;
    for (QChar c : s) {
        EXPECT_TRUE(c.isLetterOrNumber() || QStringLiteral("-._~").contains(c)) << int(c.unicode());
        seen.insert(c);
    }
    // The 66 are 26 capitals, 26 small letters, 10 digits and the four marks "-._~", the
    // characters a PKCE verifier may use.
    EXPECT_EQ(seen.size(), 66); // every character of the alphabet shows up
    EXPECT_NE(GoogleAuth::randomURLSafeString(32), GoogleAuth::randomURLSafeString(32));
}

TEST(GoogleAuthPieces, DecodesJwtClaims) {
    // The e-mail starts with a Korean letter, so the claims must be decoded as UTF-8 and not byte
    // by byte.
    const QByteArray payload = QJsonDocument(QJsonObject{{"email", "가@b"}, {"exp", 5}}).toJson(QJsonDocument::Compact);
    const QString body = QString::fromLatin1(payload.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    EXPECT_EQ(GoogleAuth::decodeJWTClaims("h." + body + ".s")->value("email").toString(), "가@b");
    // Dropping the empty pieces leaves "h" and the body, so the claims are still found in second
    // place.
    EXPECT_EQ(GoogleAuth::decodeJWTClaims(".h.." + body + ".")->value("exp").toInt(), 5); // empty pieces dropped
    // These three give nothing for different reasons: there is no second piece, the piece is not
    // base64url, and the JSON is an array rather than an object.
    EXPECT_FALSE(GoogleAuth::decodeJWTClaims("onlyone"));
    EXPECT_FALSE(GoogleAuth::decodeJWTClaims("h.!!!.s"));
    EXPECT_FALSE(GoogleAuth::decodeJWTClaims("h." + QString::fromLatin1(QByteArray("[1]").toBase64()) + ".s"));
}

TEST(GoogleAuthPieces, ScopeAndReplyTests) {
    const QString d = OAuthScopeCheck::driveFile;
    // The granted list may be separated by spaces, commas or plus signs, so each form has to be
    // split before the scope is looked for.
    EXPECT_TRUE(OAuthScopeCheck::granted(d, "openid " + d));
    EXPECT_TRUE(OAuthScopeCheck::granted(d, "email," + d + ",openid"));
    EXPECT_TRUE(OAuthScopeCheck::granted(d, "email+" + d));
    EXPECT_FALSE(OAuthScopeCheck::granted(d, std::nullopt));
    EXPECT_FALSE(OAuthScopeCheck::granted(d, d.toUpper()));
    // Scopes are compared whole and with their case: a longer name that merely starts with the
    // wanted one does not count as granted.
    EXPECT_FALSE(OAuthScopeCheck::granted(d, d + "x"));
    EXPECT_TRUE(OAuthScopeCheck::isInsufficientScopeResponse(403, "..Insufficient Permission.."));
    EXPECT_TRUE(OAuthScopeCheck::isInsufficientScopeResponse(403, QString::fromUtf8(FakeGoogle::insufficientScope().body)));
    // Status and text must both fit. The right words with a 401 do not count, nor does a 403 whose
    // words differ in case.
    EXPECT_FALSE(OAuthScopeCheck::isInsufficientScopeResponse(401, "Insufficient Permission"));
    EXPECT_FALSE(OAuthScopeCheck::isInsufficientScopeResponse(403, "insufficient permission"));
    EXPECT_TRUE(OAuthScopeCheck::isAPIDisabledResponse(403, QString::fromUtf8(FakeGoogle::serviceDisabled("x").body)));
    EXPECT_TRUE(OAuthScopeCheck::isAPIDisabledResponse(403, "has not been used in project 1"));
    // The marker alone is not enough here either: with a 500 it is not taken as a disabled API.
    EXPECT_FALSE(OAuthScopeCheck::isAPIDisabledResponse(500, "SERVICE_DISABLED"));
}

TEST(GoogleAuthPieces, ErrorTexts) {
    // A reply of 300 characters is cut to its first 200, which keeps a long error page out of the
    // message.
    EXPECT_EQ(GoogleAuthError::tokenExchange(400, QString(300, 'x')).message(), "토큰 교환 실패 (HTTP 400): " + QString(200, 'x'));
    // The message reaches the log: the reply is quoted through the log hygiene, while
    // body() keeps it whole for the refused-token test.
    const QString reply = R"({"error":"invalid_grant","error_description":"홍길동 kim.minsu@example.com revoked"})"
                          "\nsecond line";
    const auto exchange = GoogleAuthError::tokenExchange(400, reply);
    // The personal name and the address are gone from the description and the second line is
    // dropped, while the error word stays readable for whoever looks at the log.
    EXPECT_EQ(exchange.message(),
              R"(토큰 교환 실패 (HTTP 400): {"error":"invalid_grant","error_description":" <email> revoked"})");
    // The untouched reply stays available to code, so cleaning the message cannot hide the error
    // word that decides whether the session is over.
    EXPECT_EQ(exchange.body(), reply);
    EXPECT_EQ(GoogleAuthError::unreadableIdToken().message(), "토큰 교환 실패 (HTTP 200): id_token을 해석할 수 없습니다");
    EXPECT_EQ(GoogleAuthError::notSignedIn().message(), "로그인이 필요합니다.");
    EXPECT_EQ(GoogleAuthError::driveScopeMissing().message(),
              "Google Drive 권한이 허용되지 않았습니다.\n\n다시 로그인해서 동의 화면의 **Google Drive** 항목을 체크해주세요. "
              "녹음 파일을 본인 Drive에 올려야 전사가 되고, 끝나면 앱이 바로 공유를 해제하고 내 Drive에 남깁니다.");
}
