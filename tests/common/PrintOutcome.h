#pragma once

#include "PrtFrm.h"

#include <QString>
#include <QtTest>

#include <memory>

// The outcome of print job `id` of form, waited for by its PrintFinished: empty when it printed,
// the back end's reason otherwise. Job 0 (nothing was queued) is empty at once. Call it right
// after queueing: the outcome comes through the event loop, which only the wait turns.
inline QString WaitPrinted(TPrtForm& form, quint64 id, int timeoutMs = 60000)
{
    if (id == 0)
        return {};
    auto outcome = std::make_shared<QString>();
    auto done = std::make_shared<bool>(false);
    QMetaObject::Connection c
        = QObject::connect(&form, &TPrtForm::PrintFinished, &form, [id, outcome, done](quint64 job, const QString& e) {
              if (job == id) {
                  *outcome = e;
                  *done = true;
              }
          });
    (void)QTest::qWaitFor([&] { return *done; }, timeoutMs);
    QObject::disconnect(c);
    return *done ? *outcome : QStringLiteral("<no outcome within %1 ms>").arg(timeoutMs);
}

// The message a failed job's box shows, waited for by PrintFailed; empty when it printed.
inline QString WaitFailure(TPrtForm& form, quint64 id, int timeoutMs = 60000)
{
    auto message = std::make_shared<QString>();
    QMetaObject::Connection c = QObject::connect(&form, &TPrtForm::PrintFailed, &form,
                                                 [id, message](const TPrintJob& job, const QString& text) {
                                                     if (job.Id == id)
                                                         *message = text;
                                                 });
    WaitPrinted(form, id, timeoutMs);
    QObject::disconnect(c);
    return *message;
}
