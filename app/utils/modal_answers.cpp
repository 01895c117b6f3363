/*
 * Keeps one process-wide store with a queue of answers per modal name and a log of the names asked
 * for. Tests fill the queues; intercept logs each request first, then takes the oldest answer for
 * that name or returns nullopt. reset empties both halves.
 */
#include "utils/modal_answers.h"

#include "reset_registry.h"

#include <QtCore/QHash>
#include <QtCore/QQueue>

namespace {

constexpr int kMaxLoggedRequests = 256;

struct Store {
    QHash<QString, QQueue<QVariant>> answers;
    QStringList log;
};

Store &store() {
    static Store s;
    PELORA_REGISTER_RESET("ModalAnswers", [] { ModalAnswers::reset(); });
    return s;
}

} // namespace

void ModalAnswers::setNextAnswer(const QString &name, const QVariant &answer) { store().answers[name].enqueue(answer); }

void ModalAnswers::setNextAnswers(const QString &name, const QList<QVariant> &answers) {
    for (const QVariant &a : answers)
        setNextAnswer(name, a);
}

int ModalAnswers::pendingAnswerCount(const QString &name) {
    auto it = store().answers.constFind(name);
    return it == store().answers.constEnd() ? 0 : int(it->size());
}

QStringList ModalAnswers::requests() { return store().log; }

int ModalAnswers::requestCount(const QString &name) { return int(store().log.count(name)); }

void ModalAnswers::reset() {
    store().answers.clear();
    store().log.clear();
}

std::optional<QVariant> ModalAnswers::intercept(const QString &name) {
    Store &s = store();
    s.log.append(name);
    // Each call adds one name, so dropping one is enough to hold the limit; requestCount sees only
    // what is still in the log.
    if (s.log.size() > kMaxLoggedRequests)
        s.log.removeFirst();
    auto it = s.answers.find(name);
    if (it == s.answers.end() || it->isEmpty())
        return std::nullopt;
    QVariant answer = it->dequeue();
    // The answer is already moved out, so the drained queue can go and its name leaves no empty
    // entry in the hash.
    if (it->isEmpty())
        s.answers.erase(it);
    return answer;
}
