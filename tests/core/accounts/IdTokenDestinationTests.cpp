#include "VellumtapeCore/Accounts/IdTokenDestination.h"

#include <gtest/gtest.h>

using namespace vt;

TEST(IdTokenDestination, OnlyToAnHttpsServerOrThisMachineNeverToAPlainRemoteServer) {
    struct Case {
        const char* url;
        bool carries;
    };
    for (const Case& c : {Case{"https://n8n.example.com/", true}, Case{"http://127.0.0.1:8080/", true},
                          Case{"http://[::1]:8080/", true}, Case{"http://localhost/", true},
                          Case{"http://n8n.example.com/", false}, Case{"http://10.0.0.5/", false},
                          Case{"ftp://127.0.0.1/", false}}) {
        EXPECT_EQ(mayCarryIdToken(QUrl(QString::fromLatin1(c.url))), c.carries) << c.url;
    }
}
