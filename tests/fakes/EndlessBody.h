#pragma once

#include <QTcpServer>
#include <QUrl>

namespace vt::test {

// A download whose body never ends (and gives no length): only the client can stop it.
class EndlessBody {
public:
    EndlessBody();
    QUrl url() const;
    int hangUps = 0; // connections the client closed

private:
    QTcpServer server_;
};

} // namespace vt::test
