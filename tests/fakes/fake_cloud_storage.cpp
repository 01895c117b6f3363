/*
 * Replaces the CloudStorage slot with a fake that logs uploads and gives each the scripted
 * outcome.
 */
#include "fakes/fake_cloud_storage.h"

std::shared_ptr<FakeCloudStorage> FakeCloudStorage::install() {
    auto storage = std::make_shared<FakeCloudStorage>();
    CloudStorage::setInstance(storage);
    return storage;
}

QCoro::Task<QString> FakeCloudStorage::putData(QString objectPath, QByteArray bytes, QString contentType,
                                               QString idToken) {
    // Recorded before the outcome is decided, so a test also sees the uploads that were refused.
    uploads << Upload{objectPath, bytes, contentType, idToken};
    if (!nextUrl)
        throw CloudStorageException("cloud storage upload failed: refused by the test");
    co_return QString(*nextUrl); // a copy: QCoro 0.8 moves a named lvalue out on co_return
}
