#include "platform/desktop/qt/idle_wait.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>
#include <memory>

namespace qtdesk {

void waitForWork(const std::vector<int>& descriptors, int limitMs) {
    if (limitMs == 0) return;
    // Made for this wait alone: the ports' descriptors change with their calls, and a notifier
    // left on a closed descriptor would wake every later wait.
    std::vector<std::unique_ptr<QSocketNotifier>> notifiers;
    notifiers.reserve(descriptors.size());
    for (int fd : descriptors) {
        if (fd < 0) continue;
        notifiers.push_back(std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read));
    }
    QTimer limit;
    if (limitMs > 0) {
        limit.setSingleShot(true);
        limit.setTimerType(limitMs < 100 ? Qt::PreciseTimer : Qt::CoarseTimer);
        limit.start(limitMs);
    }
    // One round of the dispatcher returns once it has handled something: a window event, a
    // timer, a descriptor. A timer or event that is not the program's (a tooltip, a deferred
    // delete) ends the wait too; the program then simply waits again.
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

}  // namespace qtdesk
