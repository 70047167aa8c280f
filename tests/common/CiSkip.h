#pragma once

// Skips that cannot hide a failure. A test that needs something this machine lacks (root, a CUPS
// queue, Xvfb and the X tools) says why and is skipped: one function at a time with
// SKIP_OR_FAIL_IN_CI, or the whole program with WholeTestSkipped before any function runs. The CI
// machine has all of them, so under CI=true the same reason is a failure: there a skip can only
// mean that something of ours broke.

#include <QString>
#include <QtGlobal>

#include <cstdio>

namespace CiSkip {

// CI=true in the environment.
inline bool InCi()
{
    return qEnvironmentVariable("CI").compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

// For main(), before QTest::qExec: prints the reason and returns the exit code, 77 (which CTest,
// given SKIP_RETURN_CODE 77, reports as skipped) or, under CI=true, 1.
inline int WholeTestSkipped(const QString& reason)
{
    if (InCi()) {
        std::printf("FAIL!  : CI=true, yet the test cannot run: %s\n", qPrintable(reason));
        std::fflush(stdout);
        return 1;
    }
    std::printf("SKIP: %s\n", qPrintable(reason));
    std::fflush(stdout);
    return 77;
}

} // namespace CiSkip

// Inside a test function (needs <QtTest>): skips it with the reason, or fails it under CI=true.
#define SKIP_OR_FAIL_IN_CI(reason)                                                                                     \
    do {                                                                                                               \
        const QString skipReason_ = (reason);                                                                          \
        if (CiSkip::InCi())                                                                                            \
            QFAIL(qPrintable(QStringLiteral("CI=true, yet this cannot run: ") + skipReason_));                         \
        QSKIP(qPrintable(skipReason_));                                                                                \
    } while (false)
