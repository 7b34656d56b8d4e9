#pragma once

#include <QtGlobal>

#include <csignal>
#include <sys/resource.h>

namespace vt::test {

// While it lives, this process may not write a file past `bytes` (RLIMIT_FSIZE, with
// SIGXFSZ ignored): a write there fails with EFBIG, as on a disk that fills up at that point.
class FileSizeLimit {
public:
    explicit FileSizeLimit(qint64 bytes) {
        if (::getrlimit(RLIMIT_FSIZE, &before_) != 0) return;
        oldHandler_ = ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limited = before_;
        limited.rlim_cur = rlim_t(bytes);
        set_ = ::setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &before_);
        if (oldHandler_ != SIG_ERR) ::signal(SIGXFSZ, oldHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool isSet() const { return set_; }

private:
    struct rlimit before_ {};
    void (*oldHandler_)(int) = SIG_ERR;
    bool set_ = false;
};

} // namespace vt::test
